#pragma once

#include <QString>
#include <QStringList>

namespace tunebox {

class ObjectStore;

// Brings the downloads folder and the store back into agreement after a run that ended in the
// middle of something (a crash, a kill, a power cut):
// - a temporary file of the download queue ("<owner>_<aid>.mp3.<suffix>", where a transfer
//   writes before the file is renamed into place) is removed;
// - a track file that no "CachedAudio" entity records (the transfer ended, the record was not
//   made yet) is removed: without its record no list shows it and nothing would ever delete it;
// - a "CachedAudio" entity whose file is gone is dropped: it could never play.
// A recorded download whose file is there is never touched, whatever its size; files that are
// not the library's (the store's own, anything else) are left alone. When the store cannot be
// read no file is removed.
class LibraryCheck
{
public:
    struct Result
    {
        bool storeRead = false;
        QStringList removedTemporary;  // file names
        QStringList removedUnrecorded; // file names
        QStringList droppedRecords;    // track keys
    };

    // Checks the folder against the store now, on the calling thread (the store's context of
    // that thread does the work). Must not run while a download is being written.
    static Result run(ObjectStore &store, const QString &documents);

    // Books the check of this launch without starting it: from now on the download queue
    // waits for it. The launch starts it once the first frame is on screen, so that its file
    // system walk does not compete with building the first screen.
    static void reserveAtLaunch();
    // Runs the check over the offline store and the documents folder on a worker (booking it
    // if that was not done); once per process, later calls do nothing.
    static void startAtLaunch();
    // Returns when the check of the launch has ended (at once when none was booked). A booked
    // check that has not started yet is started here: the waiter never waits for nothing.
    // The download queue waits here before its first transfer.
    static void waitForLaunchCheck();
};

} // namespace tunebox
