// The layout engine against hand-placed QPainter calls on the same content:
// a 20-line and a 1,000-line A4 invoice and an 80 mm receipt, each to PDF bytes.
#include "pdf/fonts.h"
#include "pdf/layout.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <benchmark/benchmark.h>

using namespace pdf;

namespace {

struct Line {
    QString no, description, qty, rate, amount;
};

QList<Line> makeLines(int n)
{
    QList<Line> lines;
    for (int i = 1; i <= n; ++i)
        lines.append({QString::number(i), QStringLiteral("Item number %1, basmati rice 5 kg bag").arg(i),
                      QStringLiteral("2.0 Kg"), QStringLiteral("1,250.00"), QStringLiteral("2,500.00")});
    return lines;
}

const QColor kFrame(0xFFC107), kHeader(0xFFD54F), kAlt(0xFFF8E1), kBand(0xFFE082);
const QList<double> kShares{0.5, 2.4, 1.0, 1.0, 1.5};

QByteArray engineDocument(const QList<Line> &lines, const PageFormat &format, double size, bool flow)
{
    Table table({{kShares[0]}, {kShares[1]}, {kShares[2], Qt::AlignRight}, {kShares[3], Qt::AlignRight},
                 {kShares[4], Qt::AlignRight}});
    table.header({QStringLiteral("Sl.No."), QStringLiteral("Description"), QStringLiteral("Qty"),
                  QStringLiteral("Rate"), QStringLiteral("Amount")}, bold(size))
        .headerFill(kHeader).alternate(Qt::white, kAlt).cellPadding(Edges::symmetric(4, 3))
        .rules(kFrame, 2, 2, 1);
    for (const Line &l : lines)
        table.textRow({l.no, l.description, l.qty, l.rate, l.amount}, regular(size));
    QList<Block> blocks{
        Box(Column({Text(QStringLiteral("GREEN MART"), bold(size + 8)).center(),
                    Text(QStringLiteral("Main Road, Pune 411001"), regular(size)).center()}).stretch())
            .padding(8).fill(kBand).border(1, kFrame).radius(6),
        Gap(6),
        table,
        Gap(6),
        Row({Text(QStringLiteral("Total"), bold(size)), Text(QStringLiteral("2,50,000.00"), bold(size))})
            .spaceBetween(),
    };
    Document doc;
    if (flow)
        doc.addFlow(format, blocks);
    else
        doc.addPage(format, Column(blocks).stretch());
    return doc.toBytes();
}

// The same content placed by hand: fixed row heights, no wrapping, no engine.
QByteArray rawDocument(const QList<Line> &lines, const PageFormat &format, double size)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(format.width, format.height), QPageSize::Point),
                                     QPageLayout::Portrait, QMarginsF()));
    QPainter p(&writer);
    const QFont regularFont = Fonts::font(QStringLiteral("Helvetica"), size, false);
    const QFont boldFont = Fonts::font(QStringLiteral("Helvetica"), size, true);
    const QFont titleFont = Fonts::font(QStringLiteral("Helvetica"), size + 8, true);
    const double left = format.margins.left, width = format.contentWidth();
    const double bottom = format.height - format.margins.bottom;
    const double rowH = QFontMetricsF(regularFont).height() + 6;
    QList<double> xs{left};
    double total = 0;
    for (double s : kShares)
        total += s;
    for (double s : kShares)
        xs.append(xs.last() + width * s / total);
    const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight};
    auto cells = [&](double y, const QStringList &texts) {
        for (int c = 0; c < 5; ++c)
            p.drawText(QRectF(xs[c] + 4, y + 3, xs[c + 1] - xs[c] - 8, rowH - 6),
                       aligns[c] | Qt::AlignTop, texts[c]);
    };

    double y = format.margins.top;
    const double bandH = QFontMetricsF(titleFont).height() + QFontMetricsF(regularFont).height() + 16;
    QPainterPath band;
    band.addRoundedRect(QRectF(left, y, width, bandH), 6, 6);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(band, kBand);
    p.strokePath(band, QPen(kFrame, 1));
    p.setFont(titleFont);
    p.drawText(QRectF(left, y + 8, width, bandH), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("GREEN MART"));
    p.setFont(regularFont);
    p.drawText(QRectF(left, y + 8 + QFontMetricsF(titleFont).height(), width, bandH),
               Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Main Road, Pune 411001"));
    y += bandH + 6;
    p.fillRect(QRectF(left, y, width, rowH), kHeader);
    p.fillRect(QRectF(left, y, width, 2), kFrame);
    p.setFont(boldFont);
    cells(y, {QStringLiteral("Sl.No."), QStringLiteral("Description"), QStringLiteral("Qty"),
              QStringLiteral("Rate"), QStringLiteral("Amount")});
    y += rowH;
    p.fillRect(QRectF(left, y - 1, width, 2), kFrame);
    p.setFont(regularFont);
    for (int i = 0; i < lines.size(); ++i) {
        if (y + rowH > bottom) {
            writer.newPage();
            y = format.margins.top;
        }
        p.fillRect(QRectF(left, y, width, rowH), i % 2 ? kAlt : QColor(Qt::white));
        const Line &l = lines[i];
        cells(y, {l.no, l.description, l.qty, l.rate, l.amount});
        y += rowH;
        p.fillRect(QRectF(left, y - 0.5, width, 1), kFrame);
    }
    y += 6;
    if (y + rowH > bottom) {
        writer.newPage();
        y = format.margins.top;
    }
    p.setFont(boldFont);
    p.drawText(QRectF(left, y, width, rowH), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Total"));
    p.drawText(QRectF(left, y, width, rowH), Qt::AlignRight | Qt::AlignTop, QStringLiteral("2,50,000.00"));
    p.end();
    return buffer.data();
}

PageFormat a4() { return PageFormat::a4().withMargins(Edges::symmetric(32, 12)); }
PageFormat receipt() { return PageFormat::roll(80, 600).withMargins(Edges::symmetric(4, 6)); }

void BM_EngineA4(benchmark::State &state)
{
    const auto lines = makeLines(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(engineDocument(lines, a4(), 12, true));
}
void BM_RawA4(benchmark::State &state)
{
    const auto lines = makeLines(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(rawDocument(lines, a4(), 12));
}
void BM_EngineReceipt80(benchmark::State &state)
{
    const auto lines = makeLines(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(engineDocument(lines, receipt(), 7, false));
}
void BM_RawReceipt80(benchmark::State &state)
{
    const auto lines = makeLines(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(rawDocument(lines, receipt(), 7));
}

} // namespace

BENCHMARK(BM_EngineA4)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawA4)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineReceipt80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReceipt80)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
