#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// A roll printer laying out an ESC/POS stream as a real one does: font A after ESC @, font B
// after ESC M 1, double width (GS !) taking two columns a character, and a line longer than the
// paper carried over at the column. Text is UTF-8, one column a character. A raster image
// (GS v 0) prints in its place; the lines show it as "<image N>".
struct SimulatedReceiptPrinter {
    int fontAColumns = 48;
    int fontBColumns = 64;

    // 58 mm rolls print 32 columns in font A and 42 in font B; 80 mm rolls 48 and 64.
    static SimulatedReceiptPrinter forPaper(const QString &paper)
    {
        return paper == QLatin1String("58") ? SimulatedReceiptPrinter{32, 42} : SimulatedReceiptPrinter{48, 64};
    }

    struct Printout {
        QStringList lines;   // as they come out of the printer
        QStringList carried; // the lines the printer had to break at the column
        QList<QImage> images; // the raster images, in order (dark dots black)
    };

    static QString imageMark(qsizetype n) { return QStringLiteral("<image %1>").arg(n); }

    Printout print(const QByteArray &bytes) const
    {
        Printout out;
        QByteArray current;
        int used = 0;
        bool fontB = false;
        int widthFactor = 1;
        const auto columns = [&] { return (fontB ? fontBColumns : fontAColumns) / widthFactor; };
        const auto endLine = [&] {
            out.lines << QString::fromUtf8(current);
            current.clear();
            used = 0;
        };
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto b = quint8(bytes[i]);
            const auto arg = [&](int k) { return i + k < bytes.size() ? quint8(bytes[i + k]) : quint8(0); };
            if (b == 0x1B) {
                const quint8 cmd = arg(1);
                if (cmd == 0x40) {
                    fontB = false;
                    widthFactor = 1;
                    i += 1;
                } else {
                    if (cmd == 0x4D)
                        fontB = (arg(2) & 1) != 0;
                    i += 2; // ESC a n, ESC E n, ESC M n
                }
                continue;
            }
            if (b == 0x1D && arg(1) == 0x76 && arg(2) == 0x30) {
                // GS v 0 m xL xH yL yH, then xL+256*xH bytes a row for yL+256*yH rows.
                const int rowBytes = arg(4) + 256 * arg(5);
                const int rows = arg(6) + 256 * arg(7);
                QImage image(rowBytes * 8, rows, QImage::Format_Grayscale8);
                image.fill(Qt::white);
                const qsizetype data = i + 8;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < rowBytes * 8; ++x) {
                        const qsizetype at = data + qsizetype(y) * rowBytes + x / 8;
                        if (at < bytes.size() && (quint8(bytes[at]) & (0x80 >> (x % 8))))
                            image.setPixel(x, y, qRgb(0, 0, 0));
                    }
                if (!current.isEmpty())
                    endLine();
                out.lines << imageMark(out.images.size());
                out.images << image;
                i = data + qsizetype(rows) * rowBytes - 1;
                continue;
            }
            if (b == 0x1D) {
                const quint8 cmd = arg(1);
                if (cmd == 0x21)
                    widthFactor = ((arg(2) >> 4) & 0x7) + 1;
                i += cmd == 0x56 ? 3 : 2; // GS V m n, GS ! n
                continue;
            }
            if (b == 0x0A) {
                endLine();
                continue;
            }
            // A new character (not a UTF-8 continuation byte) takes a column.
            if ((b & 0xC0) != 0x80) {
                if (used == columns()) {
                    const QString head = QString::fromUtf8(current);
                    endLine();
                    out.carried << head;
                }
                ++used;
            }
            current += char(b);
        }
        if (!current.isEmpty())
            endLine();
        return out;
    }
};
