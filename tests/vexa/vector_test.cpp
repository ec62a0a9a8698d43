// VXVector and its iterator: operation scripts, refused blocks, zeroed growth,
// fail-fast iterators and assignment.
#include <gtest/gtest.h>
#include <memory>
#include "tests/vexa/container_support.h"
#include "vexa/VXVector.h"

using namespace vexa;
using namespace vexatest;

namespace {

// In a Step, a is the value and b the index for Insert and Set; for RemoveRange a is the first
// index and b a count, so {1, 3} on 0..4 leaves {0, 4}. IterAdd takes the value in a and the place
// in b: 1 puts it after the cursor's element, 2 before it.
enum class Op { Insert, Set, Get, RemoveRange, SetSize, Clear, Ensure, Fill, Refuse,
                Iter, IterEnd, ListIter, Next, Prev, Current, HasNext, HasPrev, Remove, ISet, IterAdd };
struct Step {
    Op op;
    int a = 0;
    int b = 0;
};

// One table row: start is filled in first, then the steps run in order, and the remaining fields
// are what must hold afterwards. A row whose step throws is still checked in full, so it also
// proves that the failed call left contents, modification count and capacity as they were.
struct VectorScript {
    const char* name;
    std::vector<int> start;
    std::vector<Step> steps;
    Expect thrown;
    std::vector<int> after;
    // Results of Next, Prev, Current, HasNext and HasPrev in step order, with booleans stored as 0
    // or 1. A step that throws adds nothing, so a row ending in an exception lists just the
    // results before it.
    std::vector<int> returned;
    // Rise of the modification count over the steps alone, without the start inserts. Structural
    // changes count once per call: clearing three elements twice gives 1, since the second clear
    // finds nothing to remove, and a plain set gives 0.
    int modDelta;
    uint64_t capacity;
};

// Expected for a bad index given to the vector or to listIterator; kNoSuch is for an iterator that
// has no element to step to, read, set or remove.
const char* const kBounds = "VXIndexOutOfBoundsException";
const char* const kNoSuch = "VXNoSuchElementException";

// The iterator rows rest on a cursor that sits on the element last returned, not between two
// elements. From listIterator(1) on 0, 1, 2, next gives 1 and previous then gives 0, not 1 again;
// one more previous throws. After a remove there is no current element, so a second remove throws
// until another step is made.
const std::vector<VectorScript>& vectorScripts() {
    static const std::vector<VectorScript> scripts = {
        {"new vector owns no block", {}, {}, {}, {}, {}, 0, 0},
        {"first insert takes 128 elements", {}, {{Op::Insert, 1, 0}}, {}, {1}, {}, 1, 128},
        {"insert at size appends", {1, 2}, {{Op::Insert, 9, 2}}, {}, {1, 2, 9}, {}, 1, 128},
        {"insert at 0 shifts up", {1, 2}, {{Op::Insert, 9, 0}}, {}, {9, 1, 2}, {}, 1, 128},
        {"insert at size+1 throws", {1, 2}, {{Op::Insert, 9, 3}}, {kBounds, 165}, {1, 2}, {}, 0, 128},
        {"insert at -1 throws", {1, 2}, {{Op::Insert, 9, -1}}, {kBounds, 165}, {1, 2}, {}, 0, 128},
        {"growth doubles", {}, {{Op::Fill, 129}}, {}, seq(129), {}, 129, 256},
        {"get outside throws", {1, 2}, {{Op::Get, 2}}, {kBounds, 107}, {1, 2}, {}, 0, 128},
        {"set replaces without a structural change", {1, 2}, {{Op::Set, 9, 1}}, {}, {1, 9}, {}, 0, 128},
        {"set outside throws", {1, 2}, {{Op::Set, 9, 2}}, {kBounds, 183}, {1, 2}, {}, 0, 128},
        {"removeRange past the end is cut", seq(5), {{Op::RemoveRange, 2, 100}}, {}, {0, 1}, {}, 1, 128},
        {"removeRange in the middle", seq(5), {{Op::RemoveRange, 1, 3}}, {}, {0, 4}, {}, 1, 128},
        {"removeRange from size throws", seq(5), {{Op::RemoveRange, 5, 1}}, {kBounds, 242}, seq(5), {}, 0, 128},
        {"removeRange of nothing", seq(5), {{Op::RemoveRange, 0, 0}, {Op::RemoveRange, 9, -1}}, {}, seq(5), {}, 0, 128},
        {"setSize to the size changes nothing", seq(3), {{Op::SetSize, 3}}, {}, seq(3), {}, 0, 128},
        {"setSize grows with zeros", {7, 8}, {{Op::SetSize, 4}}, {}, {7, 8, 0, 0}, {}, 1, 128},
        {"setSize grows over old contents with zeros", seq(4, 1), {{Op::SetSize, 1}, {Op::SetSize, 3}}, {}, {1, 0, 0}, {}, 2, 128},
        {"setSize below 0 throws", seq(2), {{Op::SetSize, -1}}, {kBounds, 242}, seq(2), {}, 0, 128},
        {"clear keeps the block", seq(3), {{Op::Clear}, {Op::Clear}}, {}, {}, {}, 1, 128},
        {"refused block on insert", seq(128), {{Op::Refuse}, {Op::Insert, 9, 0}}, {"VXMemoryException", 365}, seq(128), {}, 0, 128},
        {"refused block on setSize", seq(3), {{Op::Refuse}, {Op::SetSize, 300}}, {"VXMemoryException", 365}, seq(3), {}, 0, 128},
        {"refused block on ensureCapacity", {}, {{Op::Refuse}, {Op::Ensure, 1}}, {"VXMemoryException", 365}, {}, {}, 0, 0},
        {"room already there needs no block", seq(3), {{Op::Refuse}, {Op::Insert, 3, 3}}, {}, seq(4), {}, 1, 128},
        {"listIterator 0 on empty", {}, {{Op::ListIter, 0}, {Op::HasNext}, {Op::HasPrev}}, {}, {}, {0, 0}, 0, 0},
        {"listIterator beyond on empty starts at 0", {}, {{Op::ListIter, 5}, {Op::HasNext}, {Op::HasPrev}}, {}, {}, {0, 0}, 0, 0},
        {"listIterator at size throws", seq(3), {{Op::ListIter, 3}}, {kBounds, 555}, seq(3), {}, 0, 128},
        {"listIterator -1 throws", seq(3), {{Op::ListIter, -1}}, {kBounds, 555}, seq(3), {}, 0, 128},
        {"listIterator in the middle", seq(3), {{Op::ListIter, 1}, {Op::Next}, {Op::Prev}, {Op::Prev}}, {kNoSuch, 638}, seq(3), {1, 0}, 0, 128},
        {"walk forward", seq(3), {{Op::Iter}, {Op::Next}, {Op::Next}, {Op::Next}, {Op::HasNext}}, {}, seq(3), {0, 1, 2, 0}, 0, 128},
        {"walk from the end starts at the last", seq(3),
         {{Op::IterEnd}, {Op::HasNext}, {Op::Prev}, {Op::Prev}, {Op::Prev}, {Op::HasPrev}}, {}, seq(3), {0, 2, 1, 0, 0}, 0, 128},
        {"next past the end throws", {1}, {{Op::Iter}, {Op::Next}, {Op::Next}}, {kNoSuch, 623}, {1}, {1}, 0, 128},
        {"previous at the start throws", {1}, {{Op::Iter}, {Op::Prev}}, {kNoSuch, 638}, {1}, {}, 0, 128},
        {"current before a step throws", {1}, {{Op::Iter}, {Op::Current}}, {kNoSuch, 611}, {1}, {}, 0, 128},
        {"remove the element just returned", seq(3),
         {{Op::Iter}, {Op::Next}, {Op::Next}, {Op::Remove}, {Op::Next}, {Op::HasNext}}, {}, {0, 2}, {0, 1, 2, 0}, 1, 128},
        {"remove after previous", seq(3), {{Op::IterEnd}, {Op::Prev}, {Op::Prev}, {Op::Remove}, {Op::Next}}, {}, {0, 2}, {2, 1, 2}, 1, 128},
        {"remove right after remove throws", seq(3),
         {{Op::Iter}, {Op::Next}, {Op::Remove}, {Op::Remove}}, {kNoSuch, 654}, {1, 2}, {0}, 1, 128},
        {"iterator set on a fresh iterator throws", seq(3), {{Op::Iter}, {Op::ISet, 9}}, {kNoSuch, 673}, seq(3), {}, 0, 128},
        {"iterator set replaces", seq(3), {{Op::Iter}, {Op::Next}, {Op::ISet, 9}, {Op::Current}}, {}, {9, 1, 2}, {0, 9}, 0, 128},
        {"add after the cursor", seq(3),
         {{Op::Iter}, {Op::Next}, {Op::Next}, {Op::IterAdd, 9, 1}, {Op::Next}, {Op::Next}}, {}, {0, 1, 9, 2}, {0, 1, 9, 2}, 1, 128},
        {"add before the cursor", seq(3),
         {{Op::Iter}, {Op::Next}, {Op::Next}, {Op::IterAdd, 9, 2}, {Op::Current}, {Op::Prev}, {Op::Prev}}, {}, {0, 9, 1, 2}, {0, 1, 1, 9, 0}, 1, 128},
        {"add after with no current", seq(2), {{Op::Iter}, {Op::IterAdd, 9, 0}, {Op::Next}, {Op::Next}}, {}, {9, 0, 1}, {9, 0}, 1, 128},
        {"add before with no current", seq(2), {{Op::IterEnd}, {Op::IterAdd, 9, 2}, {Op::Prev}, {Op::Prev}}, {}, {0, 1, 9}, {9, 1}, 1, 128},
        {"add into an empty vector", {}, {{Op::Iter}, {Op::IterAdd, 5, 1}, {Op::Next}}, {}, {5}, {5}, 1, 128},
        {"vector change behind a walk fails the next step", seq(2),
         {{Op::Iter}, {Op::Next}, {Op::Insert, 9, 0}, {Op::Next}}, {"VXConcurrentModificationException", 0}, {9, 0, 1}, {0}, 1, 128},
        {"setSize to the size keeps iterators valid", seq(2), {{Op::Iter}, {Op::Next}, {Op::SetSize, 2}, {Op::Next}}, {}, seq(2), {0, 1}, 0, 128},
    };
    return scripts;
}

// Walks with an iterator of its own, so it works even when the script's iterator has been
// invalidated, and it must leave the modification count alone because that is compared afterwards.
std::vector<int> contents(VXVector<int>& v) {
    std::vector<int> out;
    for (auto it = v.iterator(false); it.hasNext();)
        out.push_back(it.next());
    return out;
}

// Each script gets a fresh manager and vector, so neither a refusal nor a grown block carries over
// to the next row.
TEST(VXVectorTest, Scripts) {
    for (const VectorScript& script : vectorScripts()) {
        SCOPED_TRACE(script.name);
        RefusingManager mm;
        {
            // The inner block destroys the iterator and then the vector before the manager's live
            // blocks are counted; the manager has to outlive both.
            VXVector<int> v(&mm);
            for (int x : script.start)
                v.insert(x, static_cast<int>(v.size()));
            // Taken after the start inserts, which raise the count themselves.
            const uint64_t modCount = v.getModCount();
            // Null until an Iter, IterEnd or ListIter step, so a script must have one of these
            // before its first iterator step. The vector hands out raw pointers that the caller
            // owns.
            std::unique_ptr<VXVectorIterator<int>> it;
            std::vector<int> returned;
            // The whole loop runs inside the captured call, so the first exception ends the script
            // and later steps are skipped.
            std::optional<Thrown> got = capture([&] {
                for (const Step& s : script.steps) {
                    switch (s.op) {
                    case Op::Insert: v.insert(s.a, s.b); break;
                    case Op::Set: v.set(s.a, s.b); break;
                    case Op::Get: (void)v.get(s.a); break;
                    case Op::RemoveRange: v.removeRange(s.a, s.b); break;
                    case Op::SetSize: v.setSize(s.a); break;
                    case Op::Clear: v.clear(); break;
                    case Op::Ensure: v.ensureCapacity(static_cast<uint64_t>(s.a)); break;
                    // Inserts i at index i, which is in range only if the vector starts out empty.
                    // With 129 the last insert finds the 128-element block full and the capacity
                    // doubles to 256.
                    case Op::Fill:
                        for (int i = 0; i < s.a; ++i)
                            v.insert(i, i);
                        break;
                    // Stays set for the rest of the script. An insert into 3 of 128 places still
                    // succeeds because it asks for no block, while one into a full 128 fails.
                    case Op::Refuse: mm.refuse = true; break;
                    case Op::Iter: it.reset(v.getIterator(false)); break;
                    case Op::IterEnd: it.reset(v.getIterator(true)); break;
                    case Op::ListIter: it.reset(v.listIterator(s.a)); break;
                    case Op::Next: returned.push_back(it->next()); break;
                    case Op::Prev: returned.push_back(it->previous()); break;
                    case Op::Current: returned.push_back(it->current()); break;
                    case Op::HasNext: returned.push_back(it->hasNext()); break;
                    case Op::HasPrev: returned.push_back(it->hasPrevious()); break;
                    case Op::Remove: it->remove(); break;
                    case Op::ISet: it->set(s.a); break;
                    case Op::IterAdd: it->add(s.a, s.b); break;
                    }
                }
            });
            checkThrown(got, script.thrown, "vexa/VXVector");
            if (got && got->className == "VXMemoryException") {
                EXPECT_EQ(got->status, VX_E_NO_MEMORY);
            }
            EXPECT_EQ(returned, script.returned);
            // Compared after a throw too: an insert refused its new block must leave all 128 old
            // elements in place and in order.
            EXPECT_EQ(contents(v), script.after);
            EXPECT_EQ(v.getModCount() - modCount, static_cast<uint64_t>(script.modDelta));
            EXPECT_EQ(v.capacity(), script.capacity);
        }
        // Checked once the vector is gone, so a block kept after growth or after a refused request
        // shows up here.
        EXPECT_EQ(mm.liveBlocks, 0);
    }
}

struct Child {
    int id;
};

// Follows the replaced or removed pointer through the optional output argument of set and remove,
// on the vector and on the iterator.
TEST(VXVectorTest, PointerElementsAndOutputs) {
    Child children[5] = {{0}, {1}, {2}, {3}, {4}};
    VXVector<Child*> v;
    // The stride is the size of one pointer, 8 on a 64-bit platform.
    EXPECT_EQ(v.stride(), 8u);
    for (Child& c : children)
        v.insert(&c, static_cast<int>(v.size()));
    Child* old = nullptr;
    v.set(&children[0], 4, &old);
    EXPECT_EQ(old, &children[4]);
    // next returns the element at index 1 and makes it current. set swaps &children[1] for
    // &children[3] there, so the remove that follows reports &children[3], not the pointer first
    // returned.
    std::unique_ptr<VXVectorIterator<Child*>> it(v.listIterator(1));
    it->next();
    it->set(&children[3], &old);
    EXPECT_EQ(old, &children[1]);
    it->remove(&old);
    EXPECT_EQ(old, &children[3]);
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(children[1].id, 1); // pointees untouched
}

TEST(VXVectorTest, AssignmentCopiesAndSelfAssignmentKeeps) {
    Child children[5] = {{0}, {1}, {2}, {3}, {4}};
    VXVector<Child*> five, three;
    for (Child& c : children)
        five.insert(&c, static_cast<int>(five.size()));
    for (int i = 0; i < 3; ++i)
        three.insert(&children[4 - i], i);
    // The target is the longer one: its five elements must shrink to the three of the source,
    // &children[4], [3] and [2], with nothing left over from before.
    five = three;
    ASSERT_EQ(five.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(five.get(i), &children[4 - i]);
    EXPECT_EQ(five.doCompareData(three), 0);

    VXVector<Child*>& same = three;
    // Assigns the vector to itself through a second name. An assignment that cleared its target
    // before copying would lose the elements here.
    three = same;
    EXPECT_EQ(three.size(), 3u);
    EXPECT_EQ(three.get(0), &children[4]);

    VXVector<Child*> copy(three);
    EXPECT_EQ(copy.get(2), &children[2]);
    // Changing the copy must not reach the source; if both shared one block, the comparison below
    // would still find them equal.
    copy.set(nullptr, 2);
    EXPECT_NE(copy.doCompareData(three), 0);
}

// An iterator's own structural changes keep it valid but invalidate the other. The contents go
// from 0 1 2 3 to 7 1 2 3 by set, to 7 5 1 2 3 by add and to 5 1 2 3 by remove.
TEST(VXVectorTest, TwoIteratorsInvalidateEachOther) {
    VXVector<int> v;
    for (int i = 0; i < 4; ++i)
        v.insert(i, i);
    std::unique_ptr<VXVectorIterator<int>> a(v.getIterator(false));
    std::unique_ptr<VXVectorIterator<int>> b(v.getIterator(false));
    a->next();
    b->next();
    b->set(7); // not structural
    // Iterator a also stands on index 0 and reads the element from the vector, so it sees the
    // value written through b.
    EXPECT_EQ(a->current(), 7);
    a->add(5, 1);
    EXPECT_THROW(b->next(), VXConcurrentModificationException);
    EXPECT_EQ(a->next(), 5);
    b.reset(v.getIterator(false));
    b->next();
    b->remove();
    // Even the query hasPrevious checks for a foreign change and throws instead of answering.
    EXPECT_THROW(a->hasPrevious(), VXConcurrentModificationException);
    EXPECT_EQ(b->next(), 5);
}

// The value inserted comes from the vector's own full block. It has to survive both the move to a
// new block and the shift: after shifting, index 127 holds 126, so reading the value late would
// put the wrong number in front.
TEST(VXVectorTest, InsertingAnOwnElementWhileGrowing) {
    VXVector<int> v;
    for (int i = 0; i < 128; ++i)
        v.insert(i, i);
    ASSERT_EQ(v.capacity(), 128u);
    v.insert(v.get(127), 0); // the block moves while inserting
    EXPECT_EQ(v.get(0), 127);
    EXPECT_EQ(v.get(1), 0);
    EXPECT_EQ(v.capacity(), 256u);
}

} // namespace
