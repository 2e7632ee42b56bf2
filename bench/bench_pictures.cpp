// What a picture costs each way it is drawn: the peak resident memory over the process's own
// baseline while one picture is decoded for a card, a printed page and the profile screen's
// box, each in a process of its own (forked), so that no earlier case raises the peak.
#include "picture_files.h"
#include "pdf/layout.h"
#include "test_env.h"
#include "utils/image_utils.h"
#include "widgets/card_painter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs `decode` in a child process; its peak resident memory over the child's start, in MB,
// and the decoded width (0: refused).
std::pair<double, int> inChild(const std::function<int()> &decode)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        qFatal("no pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const long before = peakKb();
        const int width = decode();
        const long out[2] = {peakKb() - before, width};
        if (write(pipeFds[1], out, sizeof out) != sizeof out)
            _exit(1);
        _exit(0);
    }
    close(pipeFds[1]);
    long in[2] = {0, 0};
    if (read(pipeFds[0], in, sizeof in) != sizeof in)
        qFatal("the child reported nothing");
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    return {double(in[0]) / 1024.0, int(in[1])};
}

struct Pictures {
    TestEnv env;
    QStringList paths;
    QList<QByteArray> bytes;
    Pictures()
    {
        bytes = {PictureFiles::claimedCanvas(6000, 5000), PictureFiles::sparsePng(6000, 5000), PictureFiles::photoJpeg(6000, 5000)};
        for (int k = 0; k < bytes.size(); ++k) {
            const QString path = QDir(env.root()).filePath(QStringLiteral("picture_%1.jpg").arg(k));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(bytes[k]);
            paths << path;
        }
    }
};

Pictures &pictures()
{
    static Pictures p;
    return p;
}

void measure(benchmark::State &state, const std::function<int(int)> &decode)
{
    const int picture = int(state.range(0));
    for (auto _ : state) {
        const auto [mb, width] = inChild([&] { return decode(picture); });
        state.counters["peak_over_baseline_MB"] = mb;
        state.counters["decoded_width"] = width;
    }
    state.SetLabel(QStringList{QStringLiteral("400-byte PNG claiming 30 MP"), QStringLiteral("sparse PNG 6000x5000"),
                               QStringLiteral("JPEG 6000x5000")}
                       .at(picture)
                       .toStdString());
}

void BM_CardPicture(benchmark::State &state)
{
    measure(state, [](int k) { return CardPainter::localPicture(pictures().paths[k], 48).width(); });
}

void BM_PdfPicture(benchmark::State &state)
{
    measure(state, [](int k) { return pdf::Image::decode(pictures().bytes[k]).width(); });
}

// The profile screen's signature box (300 x 120) draws the file at its size.
void BM_ProfilePicture(benchmark::State &state)
{
    measure(state, [](int k) { return ImageUtils::storedPicture(pictures().paths[k], QSize(300, 120)).width(); });
}

void cases(benchmark::internal::Benchmark *b)
{
    b->DenseRange(0, 2)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_CardPicture)->Apply(cases);
BENCHMARK(BM_PdfPicture)->Apply(cases);
BENCHMARK(BM_ProfilePicture)->Apply(cases);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    pictures();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
