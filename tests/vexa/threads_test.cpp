// Containers shared between threads: each operation locks the container and
// walkers hold its lock around whole walks, as the engine and servers do.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include "platform/vexacore/VXString.h"
#include "vexa/VXList.h"
#include "vexa/VXVector.h"

using namespace vexa;

namespace {

constexpr int kAdders = 4;
constexpr int kPerAdder = 500;
constexpr intptr_t kMark = 1000000;

TEST(ContainerThreadsTest, ListAddersWalkersAndRemovers) {
    VXList<VXString> list;
    std::atomic<int> addersDone{0};
    std::atomic<int> removed{0};
    std::atomic<int> walkerErrors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kAdders; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerAdder; ++i)
                list.add(VXString::valueOf(t * kPerAdder + i), (i % 2) == 0);
            ++addersDone;
        });
    }
    // Walkers read every element under the list lock.
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            while (addersDone.load() < kAdders) {
                list.lock();
                uint64_t seen = 0;
                try {
                    for (auto it = list.iterator(w == 0); it.hasNext();) {
                        if (it.next().isEmpty())
                            ++walkerErrors;
                        ++seen;
                    }
                } catch (const VXException&) {
                    ++walkerErrors;
                }
                if (w == 0 && seen != 0)
                    ++walkerErrors; // from the end: hasNext is false at once
                if (w == 1 && seen != list.size())
                    ++walkerErrors;
                list.unlock();
                // The lock is no fair one: a walker that takes it again at
                // once can starve the adders (for minutes under TSan).
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // The remover takes out multiples of 7 under the lock while adders run.
    threads.emplace_back([&] {
        while (addersDone.load() < kAdders) {
            list.lock();
            for (auto it = list.iterator(false); it.hasNext();) {
                if (it.next().toInt32() % 7 == 0) {
                    it.remove();
                    ++removed;
                }
            }
            list.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(walkerErrors.load(), 0);
    EXPECT_EQ(list.size(), static_cast<uint64_t>(kAdders * kPerAdder - removed.load()));
    uint64_t count = 0;
    for (auto it = list.iterator(false); it.hasNext(); it.next())
        ++count;
    EXPECT_EQ(count, list.size());
}

TEST(ContainerThreadsTest, VectorInsertersAndIteratorEdits) {
    VXVector<intptr_t> vector;
    std::atomic<int> insertersDone{0};
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kAdders; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerAdder; ++i) {
                vector.lock();
                vector.insert(t * kPerAdder + i, (i % 3) ? static_cast<int>(vector.size()) : 0);
                vector.unlock();
            }
            ++insertersDone;
        });
    }
    // The walker walks again only after an inserter got the lock: the lock is
    // not fair, and a walker that takes it back at once starves them (on a
    // loaded machine, or under TSan, for minutes). Every walk still falls
    // between two insertions, wherever they are.
    threads.emplace_back([&] {
        uint64_t walked = ~uint64_t(0);
        while (insertersDone.load() < kAdders) {
            if (vector.size() == walked) {
                std::this_thread::yield();
                continue;
            }
            vector.lock();
            walked = vector.size();
            try {
                std::unique_ptr<VXVectorIterator<intptr_t>> it(vector.getIterator(false));
                while (it->hasNext()) {
                    intptr_t& v = it->next();
                    if (v < 0)
                        ++errors;
                    if (v % 5 == 0 && v < kMark)
                        it->set(v + kMark); // marks it as seen, not structural
                }
            } catch (const VXException&) {
                ++errors;
            }
            vector.unlock();
        }
    });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(vector.size(), static_cast<uint64_t>(kAdders * kPerAdder));
}

} // namespace
