// VXList and its iterators: operation scripts, fail-fast iterators, the node
// pool, element lifetimes and the iterator handle.
#include <gtest/gtest.h>
#include <memory>
#include "platform/vexacore/VXString.h"
#include "tests/vexa/container_support.h"
#include "vexa/VXList.h"

using namespace vexa;
using namespace vexatest;

namespace {

// Iterator steps act on the script's one iterator (made by Iter / IterEnd);
// Next, Prev, Current and the Has... queries record what they return.
enum class Op { AddHead, AddTail, Clear, Iter, IterEnd, Next, Prev, Current, HasNext, HasPrev, Remove, Set, IterAdd, Refuse };
// a is the element value. b matters for IterAdd alone and is passed on as the position: 1 adds
// after the current element, 2 before it.
struct Step {
    Op op;
    int a = 0;
    int b = 0;
};

// One row: the list is filled from start, the steps run until one throws, and the remaining fields
// say what must be seen afterwards.
struct ListScript {
    const char* name;
    std::vector<int> start;
    std::vector<Step> steps;
    Expect thrown;
    std::vector<int> after;
    // Values in the order the steps gave them, with the Has... queries as 0 or 1. A step that
    // throws adds nothing.
    std::vector<int> returned;
    // How far getModCount moves during the steps: one for an add, a remove or the clear of a
    // non-empty list, none for set or for clearing an empty list.
    int modDelta;
};

const char* const kNoSuch = "VXNoSuchElementException";
const char* const kIllegal = "VXIllegalStateException";

// The cursor stands on an element and not between two: after next, next on {1, 2, 3} it is on 2,
// so previous gives 1. Adds through the iterator leave it where it is. From {1}, standing on 1,
// adding 2 after and 3 before gives {3, 1, 2}, and remove then takes the 1, leaving {3, 2} after
// three changes.
const std::vector<ListScript>& listScripts() {
    // Rows with seq(128) fill the first chunk of the node pool exactly, so one more node needs
    // memory from the refusing parent, unless a remove has just freed one.
    static const std::vector<ListScript> scripts = {
        {"add at head", {1, 2}, {{Op::AddHead, 9}}, {}, {9, 1, 2}, {}, 1},
        {"add at tail", {1, 2}, {{Op::AddTail, 9}}, {}, {1, 2, 9}, {}, 1},
        {"add into empty at head", {}, {{Op::AddHead, 9}, {Op::AddTail, 8}}, {}, {9, 8}, {}, 2},
        {"clear of an empty list changes nothing", {}, {{Op::Clear}}, {}, {}, {}, 0},
        {"clear empties", {1, 2, 3}, {{Op::Clear}}, {}, {}, {}, 1},
        {"walk forward", {1, 2, 3}, {{Op::Iter}, {Op::Next}, {Op::Next}, {Op::Next}, {Op::HasNext}}, {}, {1, 2, 3}, {1, 2, 3, 0}, 0},
        {"walk from the end with previous", {1, 2, 3},
         {{Op::IterEnd}, {Op::HasNext}, {Op::Prev}, {Op::Prev}, {Op::Prev}, {Op::HasPrev}}, {}, {1, 2, 3}, {0, 3, 2, 1, 0}, 0},
        {"previous after next returns the one before", {1, 2, 3},
         {{Op::Iter}, {Op::Next}, {Op::Next}, {Op::Prev}, {Op::Next}}, {}, {1, 2, 3}, {1, 2, 1, 2}, 0},
        {"next past the end throws", {1}, {{Op::Iter}, {Op::Next}, {Op::Next}}, {kNoSuch, 533}, {1}, {1}, 0},
        {"previous at the start throws", {1}, {{Op::Iter}, {Op::Prev}}, {kNoSuch, 549}, {1}, {}, 0},
        {"current before a step throws", {1}, {{Op::Iter}, {Op::Current}}, {kNoSuch, 521}, {1}, {}, 0},
        {"current is the element stepped onto", {1, 2}, {{Op::Iter}, {Op::Next}, {Op::Next}, {Op::Current}}, {}, {1, 2}, {1, 2, 2}, 0},
        {"remove takes the element just returned", {1, 2, 3},
         {{Op::Iter}, {Op::Next}, {Op::Next}, {Op::Remove}, {Op::Next}}, {}, {1, 3}, {1, 2, 3}, 1},
        {"remove right after remove throws", {1, 2, 3},
         {{Op::Iter}, {Op::Next}, {Op::Next}, {Op::Remove}, {Op::Remove}}, {kNoSuch, 566}, {1, 3}, {1, 2}, 1},
        {"remove of head and tail", {1, 2, 3},
         {{Op::Iter}, {Op::Next}, {Op::Remove}, {Op::Next}, {Op::Next}, {Op::Remove}, {Op::HasNext}}, {}, {2}, {1, 2, 3, 0}, 2},
        {"remove of the only element", {5}, {{Op::IterEnd}, {Op::Prev}, {Op::Remove}, {Op::HasPrev}, {Op::AddTail, 6}}, {}, {6}, {5, 0}, 2},
        {"set before any step throws", {1, 2}, {{Op::Iter}, {Op::Set, 9}}, {kIllegal, 584}, {1, 2}, {}, 0},
        {"set replaces without a structural change", {1, 2, 3}, {{Op::Iter}, {Op::Next}, {Op::Set, 9}, {Op::Next}}, {}, {9, 2, 3}, {1, 2}, 0},
        {"add after the cursor", {1, 2, 3},
         {{Op::Iter}, {Op::Next}, {Op::Next}, {Op::IterAdd, 9, 1}, {Op::Next}, {Op::Next}}, {}, {1, 2, 9, 3}, {1, 2, 9, 3}, 1},
        {"add before the cursor", {1, 2, 3},
         {{Op::Iter}, {Op::Next}, {Op::Next}, {Op::IterAdd, 9, 2}, {Op::Prev}, {Op::Prev}}, {}, {1, 9, 2, 3}, {1, 2, 9, 1}, 1},
        {"add after with no current goes before next", {1, 2}, {{Op::Iter}, {Op::IterAdd, 9, 0}, {Op::Next}, {Op::Next}}, {}, {9, 1, 2}, {9, 1}, 1},
        {"add after at the end goes to the tail", {1, 2}, {{Op::IterEnd}, {Op::IterAdd, 9, 1}, {Op::Next}}, {}, {1, 2, 9}, {9}, 1},
        {"add before with no current goes after previous", {1, 2, 3}, {{Op::IterEnd}, {Op::IterAdd, 9, 2}, {Op::Prev}, {Op::Prev}}, {}, {1, 2, 3, 9}, {9, 3}, 1},
        {"add before at the start goes to the head", {1, 2}, {{Op::Iter}, {Op::IterAdd, 9, 2}, {Op::Prev}, {Op::HasPrev}}, {}, {9, 1, 2}, {9, 0}, 1},
        {"add into an empty list after", {}, {{Op::Iter}, {Op::IterAdd, 5, 1}, {Op::Next}}, {}, {5}, {5}, 1},
        {"add into an empty list before", {}, {{Op::Iter}, {Op::IterAdd, 5, 2}, {Op::Prev}}, {}, {5}, {5}, 1},
        {"remove after the cursor's own adds", {1}, {{Op::Iter}, {Op::Next}, {Op::IterAdd, 2, 1}, {Op::IterAdd, 3, 2}, {Op::Remove}}, {}, {3, 2}, {1}, 3},
        {"list add behind a walk fails the next step", {1, 2},
         {{Op::Iter}, {Op::Next}, {Op::AddTail, 9}, {Op::Next}}, {"VXConcurrentModificationException", 0}, {1, 2, 9}, {1}, 1},
        {"list clear behind a walk fails the query", {1, 2}, {{Op::Iter}, {Op::Clear}, {Op::HasNext}}, {"VXConcurrentModificationException", 0}, {}, {}, 1},
        {"refused node on add", seq(128), {{Op::Refuse}, {Op::AddTail, 9}}, {"VXMemoryException", 187}, seq(128), {}, 0},
        {"refused node on iterator add", seq(128),
         {{Op::Refuse}, {Op::Iter}, {Op::Next}, {Op::IterAdd, 9, 1}}, {"VXMemoryException", 606}, seq(128), {0}, 0},
        {"a freed node needs no new chunk", seq(128),
         {{Op::Refuse}, {Op::Iter}, {Op::Next}, {Op::Remove}, {Op::IterAdd, 9, 1}}, {}, cat(std::vector<int>{9}, seq(127, 1)), {0}, 2},
    };
    return scripts;
}

// Walks with a fresh iterator, so it works even when the script's own iterator has been made stale
// by a change to the list.
template <class T>
std::vector<int> contents(VXList<T>& list) {
    std::vector<int> out;
    for (auto it = list.iterator(false); it.hasNext();)
        out.push_back(valueOf(it.next()));
    return out;
}

template <class T>
void runListScripts() {
    for (const ListScript& script : listScripts()) {
        SCOPED_TRACE(script.name);
        Tracked::reset();
        // Outlives the list, so that the chunks can be returned to it and counted after the inner
        // block.
        RefusingManager parent;
        {
            VXList<T> list(&parent);
            for (int v : script.start)
                list.add(T(v), true);
            // Taken after the start elements went in, so that modDelta covers the steps alone.
            const uint64_t modCount = list.getModCount();
            const uint64_t blocks = list.nodePool()->blockCount();
            // getIterator hands over a raw pointer that the caller must delete. Declared after the
            // list, the iterator is destroyed before it, also when a step throws.
            std::unique_ptr<VXListIterator<T>> it;
            // Kept outside the lambda so that the values gathered before an exception can still be
            // compared.
            std::vector<int> returned;
            // The first exception ends the script; the checks below then see the list as the
            // failed step left it.
            std::optional<Thrown> got = capture([&] {
                for (const Step& s : script.steps) {
                    switch (s.op) {
                    case Op::AddHead: list.add(T(s.a), false); break;
                    case Op::AddTail: list.add(T(s.a), true); break;
                    case Op::Clear: list.clear(); break;
                    // A second Iter or IterEnd would replace the iterator, so a script has one at
                    // a time.
                    case Op::Iter: it.reset(list.getIterator(false)); break;
                    case Op::IterEnd: it.reset(list.getIterator(true)); break;
                    case Op::Next: returned.push_back(valueOf(it->next())); break;
                    case Op::Prev: returned.push_back(valueOf(it->previous())); break;
                    case Op::Current: returned.push_back(valueOf(it->current())); break;
                    case Op::HasNext: returned.push_back(it->hasNext()); break;
                    case Op::HasPrev: returned.push_back(it->hasPrevious()); break;
                    case Op::Remove: it->remove(); break;
                    case Op::Set: it->set(T(s.a)); break;
                    case Op::IterAdd: it->add(T(s.a), s.b); break;
                    case Op::Refuse: parent.refuse = true; break;
                    }
                }
            });
            checkThrown(got, script.thrown, "vexa/VXList");
            EXPECT_EQ(returned, script.returned);
            EXPECT_EQ(contents(list), script.after);
            EXPECT_EQ(list.size(), script.after.size());
            EXPECT_EQ(list.isEmpty(), script.after.empty());
            // A refused or failed operation must not count as a change, or iterators that are
            // still good would be rejected.
            EXPECT_EQ(list.getModCount() - modCount, static_cast<uint64_t>(script.modDelta));
            // Once the parent refuses, a larger block count would mean that the pool counted a
            // chunk it never got.
            if (parent.refuse) {
                EXPECT_EQ(list.nodePool()->blockCount(), blocks);
            }
            if constexpr (std::is_same_v<T, Tracked>) {
                EXPECT_EQ(Tracked::live, static_cast<int>(list.size()));
            }
        }
        // Reached after the list and its pool are gone, so a chunk still counted here was leaked.
        EXPECT_EQ(parent.liveBlocks, 0);
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_EQ(Tracked::doubleDestroys, 0);
    }
}

TEST(VXListTest, ScriptsOnByteElements) { runListScripts<int>(); }
TEST(VXListTest, ScriptsOnClassElements) { runListScripts<Tracked>(); }

// A node is 16 bytes larger than its element, rounded up to a multiple of 8: an int gives 20 and
// so 24, and the 12-byte struct gives 28 and so 32.
TEST(VXListTest, NodeSizeAndPool) {
    VXList<void*> pointers;
    VXList<int> ints;
    struct Twelve {
        int a, b, c;
    };
    VXList<Twelve> twelve;
    EXPECT_EQ(pointers.nodeSize(), 24u);
    EXPECT_EQ(ints.nodeSize(), 24u);
    EXPECT_EQ(twelve.nodeSize(), 32u);
    EXPECT_EQ(ints.nodePool()->blockSize(), 24u);

    // Nodes come back to the pool: clear and refill take no new chunk.
    for (int i = 0; i < 200; ++i)
        ints.add(i, true);
    const uint64_t blocks = ints.nodePool()->blockCount();
    // 200 nodes do not fit the first chunk of 128, so a second one of 1024 follows, 1152 nodes in
    // all.
    EXPECT_EQ(blocks, 128u + 1024u);
    ints.clear();
    // clear returns the nodes to the pool but keeps the chunks, so the whole count is free.
    EXPECT_EQ(ints.nodePool()->freeCount(), blocks);
    for (int i = 0; i < 200; ++i)
        ints.add(i, false);
    EXPECT_EQ(ints.nodePool()->blockCount(), blocks);
}

TEST(VXListTest, ClassElementsDieWithTheirNodes) {
    Tracked::reset();
    {
        VXList<Tracked> list;
        for (int i = 0; i < 5; ++i)
            list.add(Tracked(i), true);
        EXPECT_EQ(Tracked::live, 5);
        auto it = list.iterator(false);
        it.next();
        // Removing through the handle must run the element's destructor as well as return its
        // node.
        it.remove();
        EXPECT_EQ(Tracked::live, 4);
        list.clear();
        EXPECT_EQ(Tracked::live, 0);
        // One element is left in place so that the list's destructor has something to destroy.
        list.add(Tracked(7), true);
    }
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(Tracked::doubleDestroys, 0);

    // Strings own heap text: a lost destructor would show as a leak under ASan.
    VXList<VXString> names;
    names.add("a rather long device name that does not fit inline", true);
    names.add("another rather long device name, also out of line", true);
    names.clear();
    names.add("and a third one, left for the destructor to free", false);
}

TEST(VXListTest, ThrowingElementCopyReturnsTheNode) {
    Tracked::reset();
    VXList<Tracked> list;
    list.add(Tracked(1), true);
    // One node of the first chunk is in use here. A failed add takes a node before the element is
    // copied into it, and this count shows whether the node came back.
    const uint64_t free = list.nodePool()->freeCount();
    const uint64_t modCount = list.getModCount();
    // Zero makes the very next copy throw; building Tracked(2) from an int is not a copy.
    Tracked::copiesLeft = 0;
    EXPECT_THROW(list.add(Tracked(2), true), std::runtime_error);
    auto it = std::unique_ptr<VXListIterator<Tracked>>(list.getIterator(false));
    // Copies are still refused at this point, so stepping must not copy the element either.
    it->next();
    EXPECT_THROW(it->add(Tracked(3), 1), std::runtime_error);
    Tracked::copiesLeft = -1;
    EXPECT_EQ(list.nodePool()->freeCount(), free);
    // The count is unchanged, which is also why the iterator can still be used at the end.
    EXPECT_EQ(list.getModCount(), modCount);
    EXPECT_EQ(contents(list), std::vector<int>{1});
    EXPECT_FALSE(it->hasNext()); // still valid
}

// An iterator compares the list's change count with the one it remembers. Its own add and remove
// bring both up to date, while a second iterator keeps the old count and throws at its next use.
TEST(VXListTest, TwoIteratorsInvalidateEachOther) {
    VXList<int> list;
    for (int i = 0; i < 4; ++i)
        list.add(i, true);
    std::unique_ptr<VXListIterator<int>> a(list.getIterator(false));
    std::unique_ptr<VXListIterator<int>> b(list.getIterator(false));
    EXPECT_EQ(a->next(), 0);
    EXPECT_EQ(b->next(), 0);
    a->remove();
    EXPECT_EQ(a->next(), 1); // its own change keeps it valid
    // b stands on the element that a removed, so going on would follow a node already returned to
    // the pool.
    EXPECT_THROW(b->next(), VXConcurrentModificationException);
    EXPECT_THROW(b->hasNext(), VXConcurrentModificationException);

    // Created after the removal and therefore up to date; its first step reaches 1, the element on
    // which a stands too.
    std::unique_ptr<VXListIterator<int>> c(list.getIterator(false));
    c->next();
    c->set(42); // not structural: a stays valid
    // a reads the new value because set changes the element in place and keeps the node.
    EXPECT_EQ(a->current(), 42);
    c->add(5, 1);
    EXPECT_THROW(a->current(), VXConcurrentModificationException);
    EXPECT_EQ(c->next(), 5);
    // Caught through the base class, to show that the exception still reports its own class name
    // there.
    try {
        a->next();
        FAIL();
    } catch (const VXException& e) {
        EXPECT_EQ(e.getClassName(), "VXConcurrentModificationException");
    }
}

TEST(VXListTest, RemoveAndSetCopyTheOldElementOut) {
    VXList<VXString> list;
    list.add("dimmer", true);
    list.add("pan", true);
    std::unique_ptr<VXListIterator<VXString>> it(list.getIterator(false));
    it->next();
    VXString old;
    // The optional second argument receives the element being replaced, and remove does the same
    // for the one it takes out: first "dimmer", then the "red" that replaced it.
    it->set("red", &old);
    EXPECT_EQ(old, "dimmer");
    it->remove(&old);
    EXPECT_EQ(old, "red");
    // After a remove the cursor is between elements, and next goes on with the one that followed.
    EXPECT_EQ(it->next(), "pan");
}

TEST(VXListTest, IteratorWithoutListRefusesAdd) {
    // An iterator over no list has nothing to walk, so hasNext answers false, whereas add has
    // nowhere to put the element and throws.
    VXListIterator<int> orphan(nullptr, false);
    auto got = capture([&] { orphan.add(1, 1); });
    checkThrown(got, {kIllegal, 600}, "vexa/VXList");
    EXPECT_FALSE(orphan.hasNext());
}

TEST(VXListTest, HandleWalksRemovesAndReportsMisuse) {
    VXList<int> list;
    for (int i = 0; i < 6; ++i)
        list.add(i, true);
    // Takes out 1, 3 and 5 during the walk, which works because the removal goes through the same
    // iterator that does the walking.
    for (auto it = list.iterator(false); it.hasNext();) {
        if (it.next() % 2)
            it.remove();
    }
    EXPECT_EQ(contents(list), (std::vector<int>{0, 2, 4}));
    std::vector<int> backwards;
    auto tail = list.iterator(true);
    EXPECT_FALSE(tail.hasNext()); // a walk from the end goes with previous
    // The cast gives access to hasPrevious and previous. It holds because the handle came from a
    // VXList, whose iterators are of this type.
    auto* raw = static_cast<VXListIterator<int>*>(tail.getIterator());
    while (raw->hasPrevious())
        backwards.push_back(raw->previous());
    EXPECT_EQ(backwards, (std::vector<int>{4, 2, 0}));

    // A handle with no iterator behaves like a finished walk: hasNext is false and next throws as
    // it does past the end, while remove is reported as an illegal state.
    VXIterator<int> empty;
    EXPECT_FALSE(empty.hasNext());
    checkThrown(capture([&] { empty.next(); }), {kNoSuch, 68}, "vexa/VXIterator");
    checkThrown(capture([&] { empty.remove(); }), {kIllegal, 102}, "vexa/VXIterator");

    // A moved handle leaves the source empty; the iterator is owned once.
    VXIterator<int> moved = list.iterator(false);
    VXIterator<int> target = std::move(moved);
    EXPECT_FALSE(moved.hasNext());
    EXPECT_EQ(target.next(), 0);
}

TEST(VXListTest, AssignmentCopiesAndSelfAssignmentKeeps) {
    VXList<VXString> five;
    for (int i = 0; i < 5; ++i)
        five.add(VXString::valueOf(i), true);
    VXList<VXString> three;
    for (const char* s : {"x", "y", "z"})
        three.add(s, true);
    // The target is longer than the source, so old elements that were not removed would show in
    // the size.
    five = three;
    EXPECT_EQ(five.size(), 3u);
    std::vector<VXString> got;
    for (auto it = five.iterator(false); it.hasNext();)
        got.push_back(it.next());
    EXPECT_EQ(got, (std::vector<VXString>{"x", "y", "z"}));

    // Assigns the list to itself through an alias; clearing the target before copying would leave
    // it empty.
    VXList<VXString>& same = three;
    three = same;
    EXPECT_EQ(three.size(), 3u);
    VXList<VXString> copy(three);
    // Zero means equal, so the copy holds the same elements in the same order.
    EXPECT_EQ(copy.doCompareData(three), 0);
}

TEST(VXListTest, CompareData) {
    VXList<int> a, b;
    // Holds the same numbers as a but in another element type, which is enough to make the lists
    // unequal.
    VXList<long> other;
    for (int i = 0; i < 3; ++i) {
        a.add(i, true);
        b.add(i, true);
        other.add(i, true);
    }
    EXPECT_EQ(a.doCompareData(a), 0);
    EXPECT_EQ(a.doCompareData(b), 0);
    EXPECT_NE(a.doCompareData(other), 0);
    // First the sizes differ, four against three; the next add makes them equal again, and the
    // last elements, 4 and 3, must tell the lists apart.
    b.add(3, true);
    EXPECT_NE(a.doCompareData(b), 0);
    a.add(4, true);
    EXPECT_NE(a.doCompareData(b), 0);
    EXPECT_EQ(a.compareElements(1, 1), 0);
    EXPECT_NE(a.compareElements(1, 2), 0);
}

// A type compared on part of its fields, as the engine's channel changes are.
struct Change {
    void* device;
    int channel;
    // Left out of the comparison below: two changes of the same channel on the same device count
    // as equal whatever their values.
    int value;
};

} // namespace

// Specialised at global scope, which is why the unnamed namespace is closed and opened again
// around it. It must come before the first use of VXList<Change>, or the general comparison would
// already have been chosen.
template <>
struct vexa::VXCompareElements<Change> {
    // Returns 0 for equal and 1 for different. This is no ordering, so it cannot be used to sort.
    int operator()(const Change& a, const Change& b) const {
        return a.device != b.device || a.channel != b.channel;
    }
};

namespace {

TEST(VXListTest, ElementComparisonCanBeNarrowed) {
    VXList<Change> list;
    // Never read; its address merely serves as a device pointer that is not null.
    int device;
    // The values 10 and 200 differ but the elements count as equal; the next two checks vary the
    // channel and the device, and each alone must make a difference.
    EXPECT_EQ(list.compareElements({&device, 3, 10}, {&device, 3, 200}), 0);
    EXPECT_NE(list.compareElements({&device, 3, 10}, {&device, 4, 10}), 0);
    EXPECT_NE(list.compareElements({&device, 3, 10}, {nullptr, 3, 10}), 0);
}

} // namespace
