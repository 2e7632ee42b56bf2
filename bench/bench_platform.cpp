#include "platform/contact_picker.h"
#include "platform/preferences.h"
#include "platform/uuid.h"

#include <benchmark/benchmark.h>

static void BM_UuidV4(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Uuid::v4());
}
BENCHMARK(BM_UuidV4);

static void BM_MemoryPreferencesRoundTrip(benchmark::State &state)
{
    MemoryPreferences p;
    for (auto _ : state) {
        p.setString(QStringLiteral("k"), QStringLiteral("v"));
        benchmark::DoNotOptimize(p.getString(QStringLiteral("k")));
    }
}
BENCHMARK(BM_MemoryPreferencesRoundTrip);

// An address book of `range` KB: many cards, one of them with a long folded note and a long
// quoted-printable name, the shapes that once made parsing grow with the square of the file.
static void BM_VCardParse(benchmark::State &state)
{
    const qsizetype bytes = state.range(0) * 1024;
    QByteArray book;
    QByteArray folded = "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE:x";
    while (folded.size() < bytes / 4)
        folded += "\r\n continued text of a long note";
    folded += "\r\nFN;ENCODING=QUOTED-PRINTABLE:A";
    while (folded.size() < bytes / 2)
        folded += "=\r\n=41=42";
    book += folded + "\r\nTEL:9876543210\r\nEND:VCARD\r\n";
    for (int i = 0; book.size() < bytes; ++i)
        book += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Contact " + QByteArray::number(i)
            + "\r\nTEL;TYPE=CELL:+91 98765 " + QByteArray::number(10000 + i % 90000) + "\r\nEND:VCARD\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(VCardContactPicker::parse(book));
    state.SetBytesProcessed(state.iterations() * book.size());
}
BENCHMARK(BM_VCardParse)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
