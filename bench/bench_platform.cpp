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

BENCHMARK_MAIN();
