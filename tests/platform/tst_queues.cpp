/*
 * Tests the threading helpers. OperationQueue runs operations one at a time with a width of 1 and
 * concurrently by default; postToMain and dispatchGlobal move work between the main thread and
 * workers; LaunchWork holds work back until a launch ends; MainLoopTimer runs its callbacks on the
 * main thread. Results gathered on workers go through atomics or a mutex. Results posted to the
 * main thread are read with QTRY_ macros, which spin the event loop until the posts are delivered.
 * Timer tests wait several times the interval before checking that nothing more fired.
 */
#include "platform/Dispatch.h"
#include "platform/LaunchWork.h"
#include "platform/MainLoopTimer.h"
#include "platform/OperationQueue.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace tunebox;
using namespace std::chrono_literals;

class QueuesTest : public QObject
{
    Q_OBJECT

private slots:
    void serialQueueRunsInOrderOneAtATime()
    {
        // Width 1 makes the queue serial; the second argument is the label checked at the end.
        OperationQueue queue(1, QStringLiteral("test.serial"));
        QMutex mutex;
        QList<int> order;
        std::atomic<int> running{0};
        std::atomic<int> maxRunning{0};
        QSet<QThread *> threads;
        std::atomic<bool> wrongQueue{false};
        for (int i = 0; i < 200; ++i) {
            // Each operation counts how many operations are inside at once; maxRunning above 1
            // would mean they overlapped.
            queue.addOperation([&, i] {
                const int now = ++running;
                maxRunning = std::max(maxRunning.load(), now);
                // Every tenth operation sleeps 200 µs, so a second worker would have time to
                // overlap if the queue allowed it.
                QThread::usleep(i % 10 == 0 ? 200 : 0);
                {
                    QMutexLocker lock(&mutex);
                    order << i;
                    threads << QThread::currentThread();
                }
                // current() must name the queue that is running the calling operation.
                if (OperationQueue::current() != &queue) {
                    wrongQueue = true;
                }
                --running;
            });
        }
        // Returns true once the queue drains within 10 s; after that no operation touches order or
        // threads, so they are read without the lock.
        QVERIFY(queue.waitUntilAllOperationsAreFinished(10000));
        QCOMPARE(maxRunning.load(), 1);
        QCOMPARE(order.size(), 200);
        for (int i = 0; i < order.size(); ++i) {
            QCOMPARE(order.at(i), i);
        }
        // Operations never run on the test's own thread.
        QVERIFY(!threads.contains(QThread::currentThread()));
        QVERIFY(!wrongQueue);
        QCOMPARE(queue.label(), QStringLiteral("test.serial"));
    }

    void concurrentQueueRunsOperationsTogether()
    {
        // Two operations that each wait for the other can only finish if they run at once.
        OperationQueue queue;
        QSemaphore a, b;
        // Starts true and is only ANDed, so a single 5 s timeout makes it false.
        std::atomic<bool> bothRan{true};
        queue.addOperation([&] {
            a.release();
            // On a serial queue this first operation would wait for a release that never comes and
            // time out.
            bothRan = bothRan && b.tryAcquire(1, 5000);
        });
        queue.addOperation([&] {
            b.release();
            bothRan = bothRan && a.tryAcquire(1, 5000);
        });
        QVERIFY(queue.waitUntilAllOperationsAreFinished(10000));
        QVERIFY(bothRan);
        // Called on the main thread outside any operation, current() is null.
        QCOMPARE(OperationQueue::current(), nullptr);
    }

    void postToMainDeliversOnTheMainThreadInOrder()
    {
        QList<int> received;
        bool allOnMain = true;
        // Serial, so the posts are made in order 0..49 and the test checks that postToMain keeps
        // that order; received and allOnMain are touched only on the main thread, so they need no
        // lock.
        OperationQueue queue(1);
        for (int i = 0; i < 50; ++i) {
            queue.addOperation([&, i] {
                postToMain([&, i] {
                    allOnMain = allOnMain && isMainThread();
                    received << i;
                });
            });
        }
        // QTRY_COMPARE processes events while it waits, which is what delivers the posted calls.
        QTRY_COMPARE(received.size(), 50);
        QVERIFY(allOnMain);
        for (int i = 0; i < 50; ++i) {
            QCOMPARE(received.at(i), i);
        }
    }

    // Work kept during a launch runs when the launch finishes, in the order it came, also when
    // it came from a worker; outside a launch it runs at once on the calling thread.
    void launchWorkWaitsForTheEndOfTheLaunch()
    {
        QStringList ran;
        // Outside a launch the work runs at once, before runAfterLaunch returns.
        LaunchWork::runAfterLaunch([&] { ran << QStringLiteral("before"); });
        QCOMPARE(ran, QStringList{QStringLiteral("before")});

        LaunchWork::beginLaunch();
        QVERIFY(LaunchWork::isLaunching());
        LaunchWork::runAfterLaunch([&] { ran << QStringLiteral("first"); });
        std::atomic<bool> posted{false};
        // The worker's runAfterLaunch call is also held back; posted becomes true only after that
        // call has returned.
        dispatchGlobal([&] {
            LaunchWork::runAfterLaunch([&] {
                QVERIFY(isMainThread());
                ran << QStringLiteral("from a worker");
            });
            posted = true;
        });
        // Waiting here makes sure the worker's work is queued before "last", so the final order is
        // fixed.
        QTRY_VERIFY(posted.load());
        LaunchWork::runAfterLaunch([&] { ran << QStringLiteral("last"); });
        QCOMPARE(ran, QStringList{QStringLiteral("before")});

        // finishLaunch runs the kept work on this thread before returning, so the comparison right
        // after sees all four entries.
        LaunchWork::finishLaunch();
        QVERIFY(!LaunchWork::isLaunching());
        QCOMPARE(ran, (QStringList{QStringLiteral("before"), QStringLiteral("first"),
                                   QStringLiteral("from a worker"), QStringLiteral("last")}));
        LaunchWork::runAfterLaunch([&] { ran << QStringLiteral("after"); });
        QCOMPARE(ran.last(), QStringLiteral("after"));
    }

    void globalQueueRunsOffTheMainThread()
    {
        std::atomic<bool> ran{false};
        std::atomic<bool> onMain{true};
        dispatchGlobal([&] {
            onMain = isMainThread();
            ran = true;
        });
        QTRY_VERIFY(ran.load());
        QVERIFY(!onMain);
    }

    void oneShotTimerFiresOnceOnMain()
    {
        int fired = 0;
        bool onMain = false;
        // false asks for a one-shot timer; after it fires, isValid() turns false.
        auto timer = MainLoopTimer::schedule(20ms, false, [&] {
            ++fired;
            onMain = isMainThread();
        });
        QTRY_COMPARE(fired, 1);
        QVERIFY(onMain);
        QVERIFY(!timer->isValid());
        // Four times the 20 ms delay, long enough for a second firing to show up.
        QTest::qWait(80);
        QCOMPARE(fired, 1);
    }

    void repeatingTimerRepeatsUntilCancelledFromItsCallback()
    {
        int fired = 0;
        std::shared_ptr<MainLoopTimer> timer;
        timer = MainLoopTimer::schedule(10ms, true, [&] {
            if (++fired == 3) {
                // timer is captured by reference; schedule has returned and filled it before the
                // main loop can run the callback.
                timer->cancel();
            }
        });
        QTRY_COMPARE(fired, 3);
        QTest::qWait(60);
        QCOMPARE(fired, 3);
    }

    void callbackMayDropTheLastHandle()
    {
        // The timer goes away inside its own callback: no crash, and no further firing.
        int fired = 0;
        std::shared_ptr<MainLoopTimer> timer;
        timer = MainLoopTimer::schedule(10ms, true, [&] {
            ++fired;
            // Drops the only handle while its own callback runs.
            timer.reset();
        });
        QTRY_COMPARE(fired, 1);
        QTest::qWait(60);
        QCOMPARE(fired, 1);
    }

    // Three ways to stop the timer before its 30 ms delay ends.
    void cancelledTimerNeverFires_data()
    {
        QTest::addColumn<bool>("fromWorker");
        QTest::addColumn<bool>("dropHandle");
        QTest::newRow("cancel on main") << false << false;
        QTest::newRow("cancel from a worker") << true << false;
        QTest::newRow("handle dropped") << false << true;
    }

    void cancelledTimerNeverFires()
    {
        QFETCH(bool, fromWorker);
        QFETCH(bool, dropHandle);
        int fired = 0;
        auto timer = MainLoopTimer::schedule(30ms, false, [&] { ++fired; });
        if (dropHandle) {
            timer.reset();
        } else if (fromWorker) {
            OperationQueue queue(1);
            // The lambda copies the shared_ptr, so the worker holds its own handle while it
            // cancels from another thread.
            queue.addOperation([timer] { timer->cancel(); });
            QVERIFY(queue.waitUntilAllOperationsAreFinished(5000));
        } else {
            timer->cancel();
        }
        // Four times the 30 ms delay.
        QTest::qWait(120);
        QCOMPARE(fired, 0);
    }

    void timerScheduledFromAWorkerRunsOnMain()
    {
        std::atomic<bool> firedOnMain{false};
        std::shared_ptr<MainLoopTimer> timer;
        OperationQueue queue(1);
        queue.addOperation([&] {
            // The timer is scheduled on a worker and its handle is stored outside; the callback
            // must still run on the main thread.
            timer = MainLoopTimer::schedule(10ms, false, [&] { firedOnMain = isMainThread(); });
        });
        QVERIFY(queue.waitUntilAllOperationsAreFinished(5000));
        QTRY_VERIFY(firedOnMain.load());
    }
};

QTEST_MAIN(QueuesTest)
#include "tst_queues.moc"
