// Pictures of pulled records: a new URL is downloaded into the account's files, a known one
// keeps the file held here.
#include "services/sync/pull_pipeline.h"

#include "cloud/storage_client.h"
#include "models/map_reader.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "services/sync/record_codecs.h"
#include "utils/image_utils.h"

#include <QRegularExpression>

namespace {
constexpr qint64 kMaxPulledImageBytes = 10 * 1024 * 1024;

// A cloud id that may name a local file: letters, digits, "-" and "_" only.
bool isPlainFileName(const QString &id)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(id).hasMatch();
}

std::optional<QString> columnText(const std::optional<QVariantMap> &row, const QString &column)
{
    if (!row)
        return std::nullopt;
    const QVariant v = row->value(column);
    return MapReader::isText(v) ? std::optional<QString>(v.toString()) : std::nullopt;
}
} // namespace

QCoro::Task<std::optional<QString>> PullPipeline::downloadAndSaveLocally(QString url, QString folder, QString name)
{
    // Names come from cloud ids; only plain ones may become file names.
    if (!isPlainFileName(name)) {
        Log::line(QStringLiteral("Sync: Refusing image name from the cloud: ") + name);
        co_return std::nullopt;
    }
    QByteArray bytes;
    try {
        bytes = co_await StorageClient::download(QUrl(url), kMaxPulledImageBytes);
    } catch (const StorageClient::ObjectNotFound &) {
        // The URL's query is its access token: logged without it.
        Log::line(QStringLiteral("Sync: Image not found in storage (likely deleted): ") + Log::url(url));
    } catch (const AppError &e) {
        Log::error(QStringLiteral("Sync: Firebase error downloading image"), e);
    } catch (...) {
        Log::error(QStringLiteral("Sync: Unexpected error downloading image"), Log::currentExceptionText());
    }
    if (bytes.isEmpty())
        co_return std::nullopt;
    co_return ImageUtils::saveLocally(ImageUtils::compressBytes(bytes), folder, name);
}

QCoro::Task<std::optional<QString>> PullPipeline::resolveImage(std::optional<QString> url,
                                                               std::optional<QString> keptUrl,
                                                               std::optional<QString> keptPath, QString folder,
                                                               QString name, QString announce)
{
    if (!url || url->isEmpty())
        co_return std::nullopt;
    if (keptUrl && *keptUrl == *url && keptPath && !keptPath->isEmpty())
        co_return keptPath;
    if (!announce.isEmpty())
        Log::line(announce);
    co_return co_await downloadAndSaveLocally(*url, folder, name);
}

QCoro::Task<std::optional<QString>> PullPipeline::resolveRecordImage(QVariantMap data, QString urlField,
                                                                     std::optional<QVariantMap> localRow,
                                                                     QString pathColumn, QString folder, QString key)
{
    if (!CloudFields::flag(data, QStringLiteral("hasImage"), true))
        co_return std::nullopt;
    const std::optional<QString> u = CloudFields::optText(data, urlField.toLatin1().constData());
    const std::optional<QString> p = columnText(localRow, pathColumn);
    if (!u || u->isEmpty())
        co_return p;
    if (columnText(localRow, urlField) == u && p && !p->isEmpty())
        co_return p;
    // A new name per download: an older file may still be shown somewhere.
    co_return co_await downloadAndSaveLocally(*u, folder, key + QLatin1Char('_') + QString::number(Clock::nowMs()));
}
