/*
 * Tests the navigation stack: a controller built on a root screen, pushes and pops of single
 * screens, popping to the root and replacing the root. Each test checks the visible list, each
 * screen's back button and owner, and the signals that a ViewRecorder turns into readable lines.
 * The recorder is attached only after the setup pushes, so its list holds just the changes under
 * test.
 */
#include "ui/NavigationController.h"
#include "ui/ViewController.h"

#include <QtTest>

using namespace tunebox;

using Screens = QList<ViewController *>;

// The stack's changes as its view sees them.
struct ViewRecorder
{
    // Each entry reads "push NAME", "pop to DEPTH" or "root NAME", with " animated" added when the
    // signal's flag is set; a root replacement is always recorded as animated.
    QStringList changes;

    explicit ViewRecorder(NavigationController &nav)
    {
        QObject::connect(&nav, &NavigationController::pushed, [this](ViewController *s, bool a) {
            changes << QStringLiteral("push %1%2").arg(s->objectName(), a ? " animated" : "");
        });
        QObject::connect(&nav, &NavigationController::poppedTo, [this](int depth, bool a) {
            changes << QStringLiteral("pop to %1%2").arg(depth).arg(a ? " animated" : "");
        });
        QObject::connect(&nav, &NavigationController::rootReplaced, [this](ViewController *s) {
            changes << QStringLiteral("root %1 animated").arg(s->objectName());
        });
    }
};

class NavigationTest : public QObject
{
    Q_OBJECT

    ViewController *screen(const char *name)
    {
        // The test object is the parent of each screen, so a screen outlives any stack that drops
        // it.
        auto *s = new ViewController({}, this);
        s->setObjectName(QLatin1String(name));
        return s;
    }

private slots:
    void theRootHasNoBackButton()
    {
        ViewController *a = screen("A");
        NavigationController nav(a);
        QCOMPARE(nav.viewControllers(), Screens{a});
        QVERIFY(a->hidesBackButton());
        QCOMPARE(nav.topViewController(), a);
        QCOMPARE(a->navigationController(), &nav);
        // The controller holds a separate fake root that differs from the given root and never
        // appears in the visible list.
        QVERIFY(nav.fakeRootViewController() != a);
        QVERIFY(!nav.viewControllers().contains(nav.fakeRootViewController()));
    }

    void setRootDropsEverythingAndPushesAnimated()
    {
        ViewController *a = screen("A"), *b = screen("B"), *c = screen("C"), *d = screen("D");
        NavigationController nav(a);
        nav.pushViewController(b, true);
        nav.pushViewController(c, false);
        QVERIFY(!b->hidesBackButton());
        // Attached after the pushes, so the recorder sees only the root replacement.
        ViewRecorder view(nav);
        nav.setRootViewController(d);
        QCOMPARE(nav.viewControllers(), Screens{d});
        QVERIFY(d->hidesBackButton());
        QCOMPARE(view.changes, QStringList{"root D animated"});
        // A screen dropped by the replacement no longer has an owner.
        QCOMPARE(b->navigationController(), nullptr);
        QCOMPARE(nav.depth(), 1);
    }

    void setRootWithTheRootItselfPushesItAgain()
    {
        ViewController *a = screen("A"), *b = screen("B");
        NavigationController nav(a);
        nav.pushViewController(b, true);
        ViewRecorder view(nav);
        nav.setRootViewController(a);
        QCOMPARE(nav.viewControllers(), Screens{a});
        QCOMPARE(view.changes, QStringList{"root A animated"});
        QCOMPARE(a->navigationController(), &nav);
        // Setting the same root again still emits rootReplaced, so the view hears it a second
        // time.
        nav.setRootViewController(a);
        QCOMPARE(nav.viewControllers(), Screens{a});
        QCOMPARE(view.changes, (QStringList{"root A animated", "root A animated"}));
    }

    void popToRoot()
    {
        ViewController *a = screen("A"), *b = screen("B");
        NavigationController nav(a);
        nav.pushViewController(b, true);
        ViewRecorder view(nav);
        QCOMPARE(nav.popToRootViewControllerAnimated(true), Screens{b});
        QCOMPARE(nav.viewControllers(), Screens{a});
        // Depth 1 means only the root is left.
        QCOMPARE(view.changes, QStringList{"pop to 1 animated"});
        // With only the root visible nothing is removed, and the view is not told anything.
        QCOMPARE(nav.popToRootViewControllerAnimated(true), Screens{});
        QCOMPARE(nav.viewControllers(), Screens{a});
        QCOMPARE(view.changes, QStringList{"pop to 1 animated"});
    }

    void pushAndPopSingleScreens()
    {
        ViewController *a = screen("A"), *b = screen("B"), *c = screen("C");
        NavigationController nav(a);
        ViewRecorder view(nav);
        nav.pushViewController(b, true);
        nav.pushViewController(c, false);
        // B is already on the stack, so this push changes nothing and emits nothing, and the
        // recorded list below has no second B.
        nav.pushViewController(b, true); // already there: refused
        QCOMPARE(nav.viewControllers(), (Screens{a, b, c}));
        QCOMPARE(nav.popViewControllerAnimated(true), c);
        QCOMPARE(nav.popViewControllerAnimated(false), b);
        QCOMPARE(nav.popViewControllerAnimated(true), nullptr); // the visible root stays
        QCOMPARE(nav.viewControllers(), Screens{a});
        // Each pop reports the depth left after it: removing C leaves 2 and removing B leaves 1,
        // while the refused pop of the root emits nothing.
        QCOMPARE(view.changes,
                 (QStringList{"push B animated", "push C", "pop to 2 animated", "pop to 1"}));
    }
};

QTEST_GUILESS_MAIN(NavigationTest)
#include "tst_navigation.moc"
