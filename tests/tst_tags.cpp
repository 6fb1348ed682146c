/*
 * Checks TagList on its own. It covers the two pseudo-tags at indices 0 and 1, which reset
 * restores and which no move or removal touches, and case-sensitive lookup through addByName, find
 * and indexOf. It also covers filter and note ticks, deep copies, and the refusal of empty names.
 * The last case applies thousands of seeded random operations, and after each one compares find
 * and indexOf with firstNamed, a plain walk through the list, so a lookup that falls out of step
 * with the entries fails at the step where it happened.
 */
#include "tag.h"

#include "testmain.h"
#include <QRandomGenerator>

#include <QtTest>

namespace {

// The lookups as a plain walk through the list, to check the index against.
Tag *firstNamed(const TagList &tags, const QString &name)
{
    // Exact, case-sensitive comparison over all entries, pseudo-tags included; the first match
    // wins, as lookups must return the first of duplicate names.
    for (int i = 0; i < tags.size(); ++i) {
        if (tags.at(i)->name == name)
            return tags.at(i);
    }
    return nullptr;
}

} // namespace

class TestTags : public QObject
{
    Q_OBJECT

private slots:
    void resetHoldsTwoPseudoTags();
    void namesAreCaseSensitive();
    void pseudoTagsNeverMove();
    void filterSelection();
    void ticksAndTagText();
    void copiesAreDeep();
    void emptyNamesNeverEnter();
    void lookupsFollowEveryChange();
};

void TestTags::resetHoldsTwoPseudoTags()
{
    TagList tags;
    // A new list already holds the two pseudo-tags, so the first added name lands at index 2.
    tags.addByName("work");
    tags.at(2)->listSelected = true;
    tags.reset();
    QCOMPARE(tags.size(), 2);
    QCOMPARE(tags.at(0)->name, QString("[All Notes]"));
    QCOMPARE(tags.at(1)->name, QString("[No-Tag Notes]"));
    QVERIFY(tags.at(0)->isSystem && tags.at(1)->isSystem);
    // After a reset only "[All Notes]" is selected, even though "work" was selected before.
    QCOMPARE(tags.filterNames(), QStringList {"[All Notes]"});
}

void TestTags::namesAreCaseSensitive()
{
    TagList tags;
    Tag *work = tags.addByName("work");
    // Adding an existing name returns the existing entry without growing the list.
    QCOMPARE(tags.addByName("work"), work);
    QVERIFY(tags.addByName("Work") != work);
    QCOMPARE(tags.size(), 4);
    // A stored tag named like a pseudo-tag finds the pseudo-tag.
    QCOMPARE(tags.addByName("[All Notes]"), tags.at(0));
    QCOMPARE(tags.size(), 4);
    // The tag editor's add button appends even a name that exists.
    tags.append("work");
    QCOMPARE(tags.size(), 5);
    // find returns the first of the duplicates.
    QCOMPARE(tags.find("work"), work);
    QCOMPARE(tags.userTagNames(), (QStringList {"work", "Work", "work"}));
}

void TestTags::pseudoTagsNeverMove()
{
    TagList tags;
    tags.addByName("a");
    tags.addByName("b");
    // Index 2 is the first user tag and 3 the last, so these moves would cross a pseudo-tag or the
    // end; moveDown(7) and removeAt(4) are out of range.
    QVERIFY(!tags.moveUp(2));
    QVERIFY(!tags.moveUp(1));
    QVERIFY(!tags.moveDown(1));
    QVERIFY(!tags.moveDown(3));
    QVERIFY(!tags.moveDown(7));
    QVERIFY(!tags.removeAt(0));
    QVERIFY(!tags.removeAt(1));
    QVERIFY(!tags.removeAt(4));
    QCOMPARE(tags.userTagNames(), (QStringList {"a", "b"}));
    QVERIFY(tags.moveDown(2));
    QCOMPARE(tags.userTagNames(), (QStringList {"b", "a"}));
    QVERIFY(tags.moveUp(3));
    QCOMPARE(tags.userTagNames(), (QStringList {"a", "b"}));
    QVERIFY(tags.removeAt(2));
    QCOMPARE(tags.userTagNames(), QStringList {"b"});
    QCOMPARE(tags.at(0)->name, QString("[All Notes]"));
}

void TestTags::filterSelection()
{
    TagList tags;
    tags.addByName("a");
    tags.addByName("b");
    tags.selectForFilter("b");
    QCOMPARE(tags.filterNames(), QStringList {"b"});
    // filterNames follows list order, not the order of selection.
    tags.at(2)->listSelected = true;
    QCOMPARE(tags.filterNames(), (QStringList {"a", "b"}));
    // A name with no entry leaves nothing selected, not even "[All Notes]".
    tags.selectForFilter("missing");
    QVERIFY(tags.filterNames().isEmpty());
}

void TestTags::ticksAndTagText()
{
    TagList tags;
    tags.addByName("Home");
    tags.addByName("two words");
    tags.addByName("other");
    // "home" ticks "Home", yet tagsFromTicks writes the stored spelling, with each name quoted and
    // the names joined by ", ".
    tags.tickFromNote({"home", "two words"});
    QVERIFY(!tags.at(0)->noteTicked);
    QVERIFY(tags.at(2)->noteTicked);
    QVERIFY(tags.at(3)->noteTicked);
    QVERIFY(!tags.at(4)->noteTicked);
    QCOMPARE(tags.tagsFromTicks(), QString("\"Home\", \"two words\""));
    // An empty name list clears every tick, giving empty text.
    tags.tickFromNote({});
    QCOMPARE(tags.tagsFromTicks(), QString());
}

void TestTags::copiesAreDeep()
{
    TagList a;
    a.addByName("x");
    TagList b = a;
    // Changing the copy's entry leaves the original alone, so the copy owns its own Tag objects.
    b.at(2)->name = "y";
    QCOMPARE(a.at(2)->name, QString("x"));
    a = b;
    QCOMPARE(a.at(2)->name, QString("y"));
    // Assignment also copies entries rather than sharing pointers.
    QVERIFY(a.at(2) != b.at(2));
}

void TestTags::emptyNamesNeverEnter()
{
    TagList tags;
    QCOMPARE(tags.addByName(QString()), static_cast<Tag *>(nullptr));
    QCOMPARE(tags.append(""), static_cast<Tag *>(nullptr));
    // The size stays at FirstUserTag, the count of pseudo-tags.
    QCOMPARE(tags.size(), TagList::FirstUserTag);
    QCOMPARE(tags.find(""), static_cast<Tag *>(nullptr));
    QCOMPARE(tags.indexOf(""), -1);
}

void TestTags::lookupsFollowEveryChange()
{
    // Random adds (with repeated names), appends, moves, removals, copies
    // and resets; after each step every name finds the first entry a walk
    // through the list finds.
    QRandomGenerator rng(4711);
    // The names mix a case variant, both pseudo-tag names and a spaced name, so lookups meet
    // duplicates, case differences and pseudo-tags; the fixed seed makes a failure repeat at the
    // same step.
    const QStringList names {"a", "b", "c", "d", "A", "[All Notes]", "[No-Tag Notes]", "two words"};
    TagList tags;
    for (int step = 0; step < 5000; ++step) {
        const QString name = names.at(rng.bounded(names.size()));
        // Out of 20: 5 adds, 2 appends, 3 moves up, 2 moves down, 4 removals, one copy, one move,
        // one reset slot taken one time in ten, and 2 filter selections.
        switch (rng.bounded(20)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            tags.addByName(name);
            break;
        case 5:
        case 6:
            tags.append(name);
            break;
        case 7:
        case 8:
        case 9:
            // bounded(size + 1) can yield size itself, one past the last entry, so out-of-range
            // indices are tried too.
            tags.moveUp(rng.bounded(tags.size() + 1));
            break;
        case 10:
        case 11:
            tags.moveDown(rng.bounded(tags.size() + 1));
            break;
        case 12:
        case 13:
        case 14:
        case 15:
            tags.removeAt(rng.bounded(tags.size() + 1));
            break;
        case 16: {
            // Copying out and assigning back checks that lookups survive a deep copy.
            const TagList copy = tags;
            tags = copy;
            break;
        }
        case 17: {
            // Moving out and back checks that lookups survive move construction and move
            // assignment.
            TagList moved = std::move(tags);
            tags = std::move(moved);
            break;
        }
        case 18:
            if (rng.bounded(10) == 0)
                tags.reset();
            break;
        default:
            tags.selectForFilter(name);
            break;
        }
        // Every name is checked, including names with no entry, for which both find and firstNamed
        // give null.
        for (const QString &each : names) {
            Tag *expected = firstNamed(tags, each);
            if (tags.find(each) != expected) {
                QFAIL(qPrintable(QString("step %1: \"%2\" finds the wrong entry among %3")
                                     .arg(step)
                                     .arg(each, tags.userTagNames().join('|'))));
            }
            const int index = tags.indexOf(each);
            // indexOf must point at the same entry as find, or be -1 when there is none.
            QCOMPARE(index >= 0 ? tags.at(index) : nullptr, expected);
        }
    }
}

VN_TEST_MAIN(TestTags)
#include "tst_tags.moc"
