// The archiver window with a large archive: the time from OpenArchiveFile to
// a filled list, in-process with the window on the offscreen platform.
//   - OpenArchive/folders: 100,000 entries in 1,000 folders (the top level
//     shows the 1,000 folders);
//   - OpenArchive/flat: 100,000 entries in the root (one level of 100,000 rows);
//   - BuildTree: the entry tree alone for the same 100,000 names.
// Compare with "kvarn-cli list" on the same file (bench/bench_list.sh).
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

#include "app/FileList.h"
#include "app/MainWnd.h"
#include "app/PathTree.h"
#include "tests/app/ZipFixture.h"

namespace {

QTemporaryDir *scratch = nullptr;

std::vector<std::pair<std::string, std::string>> Names(bool folders) {
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        std::string name = "file" + std::to_string(i) + (i % 3 ? ".txt" : ".dat");
        if (folders) name = "folder" + std::to_string(i / 100) + "/" + name;
        entries.emplace_back(std::move(name), "");
    }
    return entries;
}

std::string Archive(bool folders) {
    const std::string path =
        scratch->filePath(folders ? "folders.zip" : "flat.zip").toStdString();
    if (!QFile::exists(QString::fromStdString(path))) testsupport::WriteStoredZip(path, Names(folders));
    return path;
}

void OpenArchive(benchmark::State &state, bool folders) {
    const QString path = QString::fromStdString(Archive(folders));
    TMainWnd w{kvarn::TCommandLine{}};
    w.resize(900, 600);
    w.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        w.OpenArchiveFile(path);
        // As the program's own event loop does: sleep until something arrives
        // (the end of the read is an event itself).
        while (w.Reading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();   // the list painted once
        state.PauseTiming();
        if (w.FileList()->RowCount() != (folders ? 1000 : 100000)) state.SkipWithError("list not filled");
        w.CloseArchiveClicked();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_OpenArchive_Folders(benchmark::State &state) { OpenArchive(state, true); }
void BM_OpenArchive_Flat(benchmark::State &state) { OpenArchive(state, false); }

void BM_BuildTree(benchmark::State &state) {
    std::vector<QString> names;
    for (const auto &e : Names(true)) names.push_back(QString::fromStdString(e.first).replace('/', '\\'));
    for (auto _ : state) {
        TPathTree tree("folders.zip");
        for (const QString &n : names) tree.AddEntryNode(n, 45000, 0, 0, 0x20, false);
        benchmark::DoNotOptimize(tree.NodeCount());
    }
}

BENCHMARK(BM_OpenArchive_Folders)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_OpenArchive_Flat)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir registry;
    qputenv("KVARN_REGISTRY_DIR", registry.path().toLocal8Bit());
    QApplication app(argc, argv);
    QTemporaryDir dir;
    scratch = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
