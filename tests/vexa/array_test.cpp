// VXArray: operation scripts over byte and class elements, element lifetimes,
// refused blocks and copies that throw while the array grows.
#include <gtest/gtest.h>
#include "platform/vexacore/VXString.h"
#include "tests/vexa/container_support.h"
#include "vexa/VXArray.h"

using namespace vexa;
using namespace vexatest;

namespace {

// Runs small tables of operations against VXArray and compares the final contents, the exception
// and the number of slots with the expected row. Each row runs on int and on Tracked, so the same
// expectations cover plain bytes and elements with constructors and destructors. Values travel as
// int: runStep builds the element from one, and contents reads it back through valueOf. The later
// tests cover what a row cannot express, such as copies that throw half way, self-assignment,
// inserting an element of the array itself, and pointer elements.
enum class Op { Add, Insert, At, AtSet, Get, Remove, Clear, Ensure, Fill, Refuse };
// The meaning of a and b depends on op: Insert takes the value in a and the index in b, AtSet the
// index in a and the value in b, Remove the start in a and the count in b, Fill the number of
// elements in a.
struct Step {
    Op op;
    int a = 0;
    int b = 0;
};

struct ArrayScript {
    const char* name;
    std::vector<int> start;
    std::vector<Step> steps;
    // A default Expect has a null class name and means that the steps must not throw.
    Expect thrown;
    std::vector<int> after;
    // Counted in slots, not bytes, so one number serves both element types: with a stride of 8 the
    // first 128 bytes make 16 slots.
    uint64_t capacitySlots;
};

const std::vector<ArrayScript>& arrayScripts() {
    // Slots double as needed: 17 elements take 32, 40 take 64, and a request for 100 gives 128. In
    // the refusal rows seq(16) fills the first block exactly, so one more element needs a new
    // block, while seq(3) leaves room and a plain add still succeeds.
    static const std::vector<ArrayScript> scripts = {
        {"new array holds 8+ slots", {}, {}, {}, {}, 16},
        {"at 5 on empty gives six zero elements", {}, {{Op::At, 5}}, {}, {0, 0, 0, 0, 0, 0}, 16},
        {"at -1 throws and changes nothing", {1, 2}, {{Op::At, -1}}, {"VXIndexOutOfBoundsException", 151}, {1, 2}, 16},
        {"at count appends one default", {1, 2}, {{Op::At, 2}}, {}, {1, 2, 0}, 16},
        {"at beyond count writes there", {1}, {{Op::AtSet, 3, 7}}, {}, {1, 0, 0, 7}, 16},
        {"get count throws", {1, 2, 3}, {{Op::Get, 3}}, {"VXIndexOutOfBoundsException", 171}, {1, 2, 3}, 16},
        {"get -1 throws", {1, 2, 3}, {{Op::Get, -1}}, {"VXIndexOutOfBoundsException", 171}, {1, 2, 3}, 16},
        {"add appends", {}, {{Op::Add, 1}, {Op::Add, 2}}, {}, {1, 2}, 16},
        {"insert at count appends", {1, 2}, {{Op::Insert, 9, 2}}, {}, {1, 2, 9}, 16},
        {"insert at count+1 throws", {1, 2}, {{Op::Insert, 9, 3}}, {"VXIndexOutOfBoundsException", 289}, {1, 2}, 16},
        {"insert at -1 throws", {1, 2}, {{Op::Insert, 9, -1}}, {"VXIndexOutOfBoundsException", 289}, {1, 2}, 16},
        {"insert at 0 shifts every element", {1, 2, 3}, {{Op::Insert, 9, 0}}, {}, {9, 1, 2, 3}, 16},
        {"insert in the middle", {1, 2, 3}, {{Op::Insert, 9, 1}}, {}, {1, 9, 2, 3}, 16},
        {"insert into a full block grows it", seq(16), {{Op::Insert, 99, 0}}, {}, cat(std::vector<int>{99}, seq(16)), 32},
        {"remove 0 from beyond the end does nothing", {1, 2}, {{Op::Remove, 7, 0}}, {}, {1, 2}, 16},
        {"remove a negative count does nothing", {1, 2}, {{Op::Remove, 0, -3}}, {}, {1, 2}, 16},
        {"remove 100 from count-1 removes the last", {1, 2, 3}, {{Op::Remove, 2, 100}}, {}, {1, 2}, 16},
        {"remove from count throws", {1, 2, 3}, {{Op::Remove, 3, 1}}, {"VXIndexOutOfBoundsException", 236}, {1, 2, 3}, 16},
        {"remove from -1 throws", {1, 2, 3}, {{Op::Remove, -1, 1}}, {"VXIndexOutOfBoundsException", 236}, {1, 2, 3}, 16},
        {"remove from the middle closes the gap", {1, 2, 3, 4, 5}, {{Op::Remove, 1, 2}}, {}, {1, 4, 5}, 16},
        {"growth doubles from 128 bytes", {}, {{Op::Fill, 17}}, {}, seq(17), 32},
        {"clear keeps the block", {}, {{Op::Fill, 40}, {Op::Clear}}, {}, {}, 64},
        {"storage never shrinks", {}, {{Op::Ensure, 100}, {Op::Ensure, 1}}, {}, {}, 128},
        {"refused block on add leaves all", seq(16), {{Op::Refuse}, {Op::Add, 99}}, {"VXMemoryException", 124}, seq(16), 16},
        {"refused block on insert leaves all", seq(16), {{Op::Refuse}, {Op::Insert, 99, 0}}, {"VXMemoryException", 124}, seq(16), 16},
        {"refused block on at leaves all", seq(3), {{Op::Refuse}, {Op::At, 40}}, {"VXMemoryException", 124}, seq(3), 16},
        {"refused block on ensureCapacity", seq(3), {{Op::Refuse}, {Op::Ensure, 17}}, {"VXMemoryException", 124}, seq(3), 16},
        {"room already there needs no block", seq(3), {{Op::Refuse}, {Op::Add, 3}}, {}, seq(4), 16},
    };
    return scripts;
}

template <class T>
std::vector<int> contents(const VXArray<T>& a) {
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(a.size()); ++i)
        out.push_back(valueOf(a.get(i)));
    return out;
}

template <class T>
void runStep(VXArray<T>& a, RefusingManager& mm, const Step& s) {
    switch (s.op) {
    case Op::Add: a.add(T(s.a)); break;
    case Op::Insert: a.insert(T(s.a), s.b); break;
    // The call alone is the operation, because at() extends the array up to the index: at(5) on an
    // empty array leaves six elements.
    case Op::At: (void)a.at(s.a); break;
    case Op::AtSet: a.at(s.a) = T(s.b); break;
    case Op::Get: (void)a.get(s.a); break;
    case Op::Remove: a.remove(s.a, s.b); break;
    case Op::Clear: a.clear(); break;
    case Op::Ensure: a.ensureCapacity(static_cast<uint64_t>(s.a)); break;
    case Op::Fill:
        // Adds 0 to a-1, the same values that seq(a) gives for the expected contents.
        for (int i = 0; i < s.a; ++i)
            a.add(T(i));
        break;
    // The refusal stays on for the rest of the script, so it has to come after the steps that may
    // allocate.
    case Op::Refuse: mm.refuse = true; break;
    }
}

template <class T>
void runArrayScripts() {
    for (const ArrayScript& script : arrayScripts()) {
        SCOPED_TRACE(script.name);
        Tracked::reset();
        // Declared outside the inner block because the array must give its memory back to a
        // manager that still exists, and liveBlocks is read after that.
        RefusingManager mm;
        {
            VXArray<T> a(&mm);
            for (int v : script.start)
                a.add(T(v));
            // A throwing step ends the script, and the array is then examined as that step left
            // it. capture takes VXException alone; other exceptions go on to gtest and fail the
            // test.
            std::optional<Thrown> got = capture([&] {
                for (const Step& s : script.steps)
                    runStep(a, mm, s);
            });
            checkThrown(got, script.thrown, "vexa/VXArray");
            if (got && got->className == "VXMemoryException") {
                EXPECT_EQ(got->status, VX_E_NO_MEMORY);
            }
            EXPECT_EQ(contents(a), script.after);
            // capacity() is in bytes, so 17 elements with a stride of 8 show as 256 / 8 = 32
            // slots.
            EXPECT_EQ(a.capacity() / a.stride(), script.capacitySlots);
            // An int has no lifetime to count. For Tracked, a surplus here means that an element
            // was dropped without its destructor.
            if constexpr (std::is_same_v<T, Tracked>) {
                EXPECT_EQ(Tracked::live, static_cast<int>(a.size()));
            }
        }
        EXPECT_EQ(mm.liveBlocks, 0);
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_EQ(Tracked::doubleDestroys, 0);
    }
}

TEST(VXArrayTest, ScriptsOnByteElements) { runArrayScripts<int>(); }
TEST(VXArrayTest, ScriptsOnClassElements) { runArrayScripts<Tracked>(); }

struct Big {
    char bytes[200];
};

// Elements smaller than 8 bytes still take 8, as int shows. For the 200-byte Big, eight slots need
// 1600 bytes and 2048 is the next power of two; 1024 would hold just five.
TEST(VXArrayTest, StrideAndFirstBlock) {
    EXPECT_EQ(VXArray<void*>().capacity(), 128u);
    EXPECT_EQ(VXArray<void*>().stride(), 8u);
    EXPECT_EQ(VXArray<int>().stride(), 8u);
    EXPECT_EQ(VXArray<unsigned long>().stride(), 8u);
    VXArray<Big> big;
    EXPECT_EQ(big.stride(), 200u);
    EXPECT_EQ(big.capacity(), 2048u);
    EXPECT_EQ(big.size(), 0u);
}

TEST(VXArrayTest, ClassElementsAreConstructedAndDestroyed) {
    Tracked::reset();
    {
        VXArray<Tracked> a;
        a.at(5);
        EXPECT_EQ(a.size(), 6u);
        EXPECT_EQ(Tracked::live, 6);
        // Removes indexes 1 and 2, so two of the six elements must be destroyed, however the rest
        // are moved down.
        a.remove(1, 2);
        EXPECT_EQ(Tracked::live, 4);
        a.clear();
        EXPECT_EQ(Tracked::live, 0);
        // After clear the array starts from nothing again, so this constructs three elements, at
        // indexes 0 to 2.
        a.at(2).value = 4;
        // Out of scope with live elements: the destructor clears.
    }
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(Tracked::doubleDestroys, 0);
}

TEST(VXArrayTest, CopyThatThrowsDuringGrowthLeavesArrayIntact) {
    Tracked::reset();
    RefusingManager mm;
    {
        VXArray<Tracked> a(&mm);
        // Sixteen elements fill the first block, so the next add has to grow. Tracked declares a
        // copy constructor and therefore has no implicit move, which makes each carried-over
        // element count as a copy.
        for (int i = 0; i < 16; ++i)
            a.add(Tracked(i));
        const uint64_t capacity = a.capacity();
        const int blocks = mm.liveBlocks;
        // The value copy into the new slot would be next; let the carry-over
        // fail half way instead.
        Tracked extra(99);
        // Seven copies succeed and the eighth throws, when part of the old elements already has a
        // twin in the new block.
        Tracked::copiesLeft = 7;
        EXPECT_THROW(a.add(extra), std::runtime_error);
        Tracked::copiesLeft = -1;
        // The old block must stay in use, and the new one must be given back with its finished
        // copies destroyed.
        EXPECT_EQ(a.capacity(), capacity);
        EXPECT_EQ(mm.liveBlocks, blocks);
        EXPECT_EQ(contents(a), seq(16));
        EXPECT_EQ(Tracked::live, 17); // the 16 and extra
        a.add(extra);
        EXPECT_EQ(contents(a), cat(seq(16), std::vector<int>{99}));
    }
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(Tracked::doubleDestroys, 0);
    EXPECT_EQ(mm.liveBlocks, 0);
}

TEST(VXArrayTest, ThrowingDefaultSlotsAndShiftsLeakNothing) {
    Tracked::reset();
    {
        VXArray<Tracked> a;
        for (int i = 0; i < 5; ++i)
            a.add(Tracked(i));
        // Insert at 0 copies the last element up, then assigns downwards.
        Tracked::copiesLeft = 2;
        // Two copies or assignments succeed and the third throws. Building Tracked(9) from an int
        // uses up none of them.
        EXPECT_THROW(a.insert(Tracked(9), 0), std::runtime_error);
        Tracked::copiesLeft = -1;
        // Compared with size() and not with a fixed number: whether the array counts the
        // half-inserted slot is left open, but its count must match the living objects.
        EXPECT_EQ(Tracked::live, static_cast<int>(a.size()));
    }
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(Tracked::doubleDestroys, 0);
}

TEST(VXArrayTest, AssignmentCopiesExactlyTheSource) {
    VXArray<VXString> ten;
    for (int i = 0; i < 10; ++i)
        ten.add(VXString::valueOf(i));
    VXArray<VXString> three;
    for (const char* s : {"low", "mid", "high"})
        three.add(s);
    // The target is longer than the source, so seven old elements must go as well as three be
    // replaced.
    ten = three;
    ASSERT_EQ(ten.size(), 3u);
    EXPECT_EQ(ten.get(0), "low");
    EXPECT_EQ(ten.get(1), "mid");
    EXPECT_EQ(ten.get(2), "high");

    VXArray<VXString> copy(three);
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy.get(2), "high");
}

TEST(VXArrayTest, SelfAssignmentKeepsElements) {
    VXArray<VXString> a;
    a.add("one");
    a.add("two");
    // The alias keeps compilers from warning about a plain a = a. An assignment that clears its
    // target first would lose both strings here.
    VXArray<VXString>& same = a;
    a = same;
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a.get(0), "one");
    EXPECT_EQ(a.get(1), "two");
}

TEST(VXArrayTest, InsertingAnOwnElementWhileGrowing) {
    VXArray<VXString> a;
    for (int i = 0; i < 8; ++i)
        a.add(VXString("element ") + VXString::valueOf(i));
    ASSERT_EQ(a.capacity(), a.stride() * 8); // full: the next insert grows
    a.insert(a.get(7), 0); // the source moves when the block grows
    a.add(a.get(0));
    ASSERT_EQ(a.size(), 10u);
    EXPECT_EQ(a.get(0), "element 7");
    // The old elements moved up by one, so the original of the inserted string is now at index 8.
    EXPECT_EQ(a.get(1), "element 0");
    EXPECT_EQ(a.get(8), "element 7");
    EXPECT_EQ(a.get(9), "element 7");
}

TEST(VXArrayTest, PointerElementsAreNotDeleted) {
    Tracked::reset();
    Tracked owned[3] = {1, 2, 3};
    {
        VXArray<Tracked*> a;
        for (Tracked& t : owned)
            a.add(&t);
        a.remove(0, 1);
        EXPECT_EQ(a.get(0), &owned[1]);
        // Extends the array from two to five elements; the new pointer slots must read as null.
        a.at(4);
        EXPECT_EQ(a.get(3), nullptr);
    }
    EXPECT_EQ(Tracked::live, 3);
}

TEST(VXArrayTest, RefillAfterClearAllocatesNothing) {
    RefusingManager mm;
    VXArray<int> a(&mm);
    for (int i = 0; i < 100; ++i)
        a.add(i);
    a.clear();
    // Taken after the first fill, when the block has reached its full size; a refill that
    // allocated would raise the count.
    const int mallocs = mm.mallocs;
    for (int i = 0; i < 100; ++i)
        a.add(i);
    EXPECT_EQ(mm.mallocs, mallocs);
}

} // namespace
