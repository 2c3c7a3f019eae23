// In keelfill, every task handed to one of Qt's thread pools runs at once on the thread that hands it over.
//
// Qt's painting, image conversions and scaling cut their work into slices, give them to QThreadPool::globalInstance()
// and wait for all of them. A pool that cannot start a thread (the user is at the process limit) keeps the slice for
// a thread that never runs, and the caller, the main thread, waits for ever. Only starting a thread tells whether one
// can start, and the limit counts every process of the user, so no check made beforehand would hold; running the
// slices one after the other on the calling thread always ends, and costs nothing a window this size would notice.
//
// Qt's libraries reach this function through the dynamic linker, which finds a definition in the program before the
// one in Qt's own library; it is the one entry that Qt's painting and images use.

#include <QThreadPool>

void QThreadPool::start(std::function<void()> functionToRun, int /*priority*/) {
    if (functionToRun)
        functionToRun();
}
