// Container operations of the system's templates beside std::vector and
// std::list: appending, inserting at the front, walking, and the engine's
// add-then-remove pattern on a list.
#include <benchmark/benchmark.h>
#include <list>
#include <memory>
#include <vector>
#include "vexa/VXArray.h"
#include "vexa/VXList.h"
#include "vexa/VXVector.h"

using namespace vexa;

namespace {

// The array is built and destroyed inside the timed loop, so its growth and clean-up are part of
// the figure. The numbers cast to pointers are mere values and are never dereferenced.
void BM_Append_VXArray(benchmark::State& state) {
    for (auto _ : state) {
        VXArray<void*> a;
        for (int64_t i = 0; i < state.range(0); ++i)
            a.add(reinterpret_cast<void*>(i));
        benchmark::DoNotOptimize(a.size());
    }
    // Counts elements rather than loop rounds, which makes the rates for 16, 512 and 4096 elements
    // comparable.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Append_VXVector(benchmark::State& state) {
    for (auto _ : state) {
        VXVector<void*> v;
        // The insert position i equals the number of elements already in, so each insert lands at
        // the end.
        for (int64_t i = 0; i < state.range(0); ++i)
            v.insert(reinterpret_cast<void*>(i), static_cast<int>(i));
        benchmark::DoNotOptimize(v.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Append_StdVector(benchmark::State& state) {
    for (auto _ : state) {
        // No reserve here: the reallocations during growth are meant to count, as they do for the
        // other containers.
        std::vector<void*> v;
        for (int64_t i = 0; i < state.range(0); ++i)
            v.push_back(reinterpret_cast<void*>(i));
        benchmark::DoNotOptimize(v.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InsertFront_VXArray(benchmark::State& state) {
    for (auto _ : state) {
        VXArray<void*> a;
        for (int64_t i = 0; i < state.range(0); ++i)
            a.insert(reinterpret_cast<void*>(i), 0);
        benchmark::DoNotOptimize(a.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InsertFront_VXVector(benchmark::State& state) {
    for (auto _ : state) {
        VXVector<void*> v;
        for (int64_t i = 0; i < state.range(0); ++i)
            v.insert(reinterpret_cast<void*>(i), 0);
        benchmark::DoNotOptimize(v.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each insert shifts what is already there by one place, so the work grows with the square of the
// size: 4096 elements cost 4096 * 4095 / 2 = 8,386,560 moves per round.
void BM_InsertFront_StdVector(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<void*> v;
        for (int64_t i = 0; i < state.range(0); ++i)
            v.insert(v.begin(), reinterpret_cast<void*>(i));
        benchmark::DoNotOptimize(v.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InsertFront_VXList(benchmark::State& state) {
    for (auto _ : state) {
        VXList<void*> l;
        // The flag picks the end: false adds at the front, true (as in the walking benchmarks) at
        // the tail.
        for (int64_t i = 0; i < state.range(0); ++i)
            l.add(reinterpret_cast<void*>(i), false);
        benchmark::DoNotOptimize(l.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The baseline for front inserts without shifting: a push_front links one new node, and the nodes
// are freed again within the timed round when the list goes out of scope.
void BM_InsertFront_StdList(benchmark::State& state) {
    for (auto _ : state) {
        std::list<void*> l;
        for (int64_t i = 0; i < state.range(0); ++i)
            l.push_front(reinterpret_cast<void*>(i));
        benchmark::DoNotOptimize(l.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Iterate_VXArray(benchmark::State& state) {
    // Filled once, outside the timed loop, so the walk alone is measured. The sum goes to
    // DoNotOptimize because the compiler could otherwise drop the walk as unused.
    VXArray<intptr_t> a;
    for (int64_t i = 0; i < state.range(0); ++i)
        a.add(i);
    for (auto _ : state) {
        intptr_t sum = 0;
        for (int i = 0; i < static_cast<int>(a.size()); ++i)
            sum += a.get(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Iterate_VXVector(benchmark::State& state) {
    VXVector<intptr_t> v;
    for (int64_t i = 0; i < state.range(0); ++i)
        v.insert(i, static_cast<int>(i));
    for (auto _ : state) {
        intptr_t sum = 0;
        // The loop header has no step of its own: next() both returns the element and moves on.
        for (auto it = v.iterator(false); it.hasNext();)
            sum += it.next();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same walk as BM_IterateLocked_VXList but with no lock held around it; the gap between the
// two figures shows what taking the lock once for the whole walk changes.
void BM_Iterate_VXList(benchmark::State& state) {
    VXList<intptr_t> l;
    for (int64_t i = 0; i < state.range(0); ++i)
        l.add(i, true);
    for (auto _ : state) {
        intptr_t sum = 0;
        for (auto it = l.iterator(false); it.hasNext();)
            sum += it.next();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The pattern of threads that share a list: the walk holds the list lock, so
// every step only nests it.
void BM_IterateLocked_VXList(benchmark::State& state) {
    VXList<intptr_t> l;
    for (int64_t i = 0; i < state.range(0); ++i)
        l.add(i, true);
    for (auto _ : state) {
        intptr_t sum = 0;
        // One lock and unlock pair per walk lies within the timing, so its share per element
        // shrinks with size: a sixteenth of a pair at 16 elements. The iterator's scope ends with
        // the for statement, before the unlock.
        l.lock();
        for (auto it = l.iterator(false); it.hasNext();)
            sum += it.next();
        l.unlock();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Iterate_StdVector(benchmark::State& state) {
    std::vector<intptr_t> v;
    for (int64_t i = 0; i < state.range(0); ++i)
        v.push_back(i);
    for (auto _ : state) {
        intptr_t sum = 0;
        for (intptr_t x : v)
            sum += x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Iterate_StdList(benchmark::State& state) {
    std::list<intptr_t> l;
    for (int64_t i = 0; i < state.range(0); ++i)
        l.push_back(i);
    for (auto _ : state) {
        intptr_t sum = 0;
        for (intptr_t x : l)
            sum += x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The players' pattern: add changes at the tail, later walk and drop the
// finished ones. Nodes recycle through the list's pool.
void BM_AddRemove_VXList(benchmark::State& state) {
    // The list outlives the rounds, so nodes freed in one can serve the next. The removal loop
    // empties it, so a round always starts with no elements.
    VXList<intptr_t> l;
    for (auto _ : state) {
        for (int64_t i = 0; i < state.range(0); ++i)
            l.add(i, true);
        for (auto it = l.iterator(false); it.hasNext();) {
            // next() has to come first: remove() drops the element it has just returned.
            it.next();
            it.remove();
        }
        benchmark::DoNotOptimize(l.size());
    }
    // An element counts twice, once for its add and once for its removal: 16 elements make 32
    // items per round.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void BM_AddRemove_StdList(benchmark::State& state) {
    std::list<intptr_t> l;
    for (auto _ : state) {
        for (int64_t i = 0; i < state.range(0); ++i)
            l.push_back(i);
        // erase returns the iterator behind the removed node; stepping the old one would use a
        // node that is gone.
        for (auto it = l.begin(); it != l.end();)
            it = l.erase(it);
        benchmark::DoNotOptimize(l.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

} // namespace

// Begins without an arrow because it is pasted behind the "->" of the registrations below, giving
// each benchmark the same three sizes.
#define CONTAINER_SIZES Arg(16)->Arg(512)->Arg(4096)
BENCHMARK(BM_Append_VXArray)->CONTAINER_SIZES;
BENCHMARK(BM_Append_VXVector)->CONTAINER_SIZES;
BENCHMARK(BM_Append_StdVector)->CONTAINER_SIZES;
BENCHMARK(BM_InsertFront_VXArray)->CONTAINER_SIZES;
BENCHMARK(BM_InsertFront_VXVector)->CONTAINER_SIZES;
BENCHMARK(BM_InsertFront_StdVector)->CONTAINER_SIZES;
BENCHMARK(BM_InsertFront_VXList)->CONTAINER_SIZES;
BENCHMARK(BM_InsertFront_StdList)->CONTAINER_SIZES;
BENCHMARK(BM_Iterate_VXArray)->CONTAINER_SIZES;
BENCHMARK(BM_Iterate_VXVector)->CONTAINER_SIZES;
BENCHMARK(BM_Iterate_VXList)->CONTAINER_SIZES;
BENCHMARK(BM_IterateLocked_VXList)->CONTAINER_SIZES;
BENCHMARK(BM_Iterate_StdVector)->CONTAINER_SIZES;
BENCHMARK(BM_Iterate_StdList)->CONTAINER_SIZES;
BENCHMARK(BM_AddRemove_VXList)->CONTAINER_SIZES;
BENCHMARK(BM_AddRemove_StdList)->CONTAINER_SIZES;

// The registrations above run during static initialization, so they are complete before this main
// starts.
BENCHMARK_MAIN();
