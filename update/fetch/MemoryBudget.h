#pragma once
// The memory a run lets pack bodies (indexes, whole small packs) take at once, whatever their
// servers announce: bytes are counted as they arrive, never from a Content-Length or an index's
// count, and a body that would pass the budget fails like a malformed one (its file takes its
// archive). Safe from any thread.
#include <cstdint>
#include <mutex>
#include <utility>

namespace update {

// What a run's pack bodies kept in memory (indexes, whole small packs) may take at once: a few
// hundred real indexes, and far below what a 32-bit program can spare.
inline constexpr uint64_t RunPackMemory = 64u << 20;

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t limit) : limit_(limit) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Takes bytes when they fit; false, taking nothing, when they do not.
    bool Take(uint64_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bytes > limit_ - used_)
            return false;
        used_ += bytes;
        if (used_ > peak_)
            peak_ = used_;
        return true;
    }
    void Give(uint64_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        used_ -= bytes < used_ ? bytes : used_;
    }
    uint64_t Limit() const { return limit_; }
    uint64_t Used() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return used_;
    }
    // The most ever taken at once.
    uint64_t Peak() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return peak_;
    }

private:
    const uint64_t limit_;
    mutable std::mutex mutex_;
    uint64_t used_ = 0;
    uint64_t peak_ = 0;
};

// What one body holds of a budget, given back when the hold goes; moves with the bytes it
// stands for. Without a budget it holds nothing and always grows.
class BudgetHold {
public:
    BudgetHold() = default;
    explicit BudgetHold(MemoryBudget* budget) : budget_(budget) {}
    ~BudgetHold() { Release(); }
    BudgetHold(BudgetHold&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), held_(std::exchange(other.held_, 0)) {}
    BudgetHold& operator=(BudgetHold&& other) noexcept {
        if (this != &other) {
            Release();
            budget_ = std::exchange(other.budget_, nullptr);
            held_ = std::exchange(other.held_, 0);
        }
        return *this;
    }
    BudgetHold(const BudgetHold&) = delete;
    BudgetHold& operator=(const BudgetHold&) = delete;

    // false when the budget has no room for bytes more.
    bool Grow(uint64_t bytes) {
        if (!budget_)
            return true;
        if (!budget_->Take(bytes))
            return false;
        held_ += bytes;
        return true;
    }
    uint64_t Held() const { return held_; }
    // Moves bytes of what this holds (at most all of it) to a hold of their own: one body's
    // bytes handed on in parts, each part keeping its share of the budget.
    BudgetHold Split(uint64_t bytes) {
        BudgetHold part(budget_);
        part.held_ = bytes < held_ ? bytes : held_;
        held_ -= part.held_;
        return part;
    }
    void Release() {
        if (budget_ && held_ > 0)
            budget_->Give(held_);
        held_ = 0;
    }

private:
    MemoryBudget* budget_ = nullptr;
    uint64_t held_ = 0;
};

}  // namespace update
