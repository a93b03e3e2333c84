#pragma once

// The gesture arena: for each pointer, the recognizers that could claim it compete until one
// wins. A member may accept (the first to accept wins once the arena is closed) or reject
// (leaves; the last one standing wins). The arena closes after the down event has been
// dispatched, and is swept on up: unless someone holds it, the first member then wins.

#include <map>
#include <memory>
#include <vector>

namespace toolkit {

enum class GestureDisposition { accepted, rejected };

/// A competitor in the arena. It learns the outcome for each pointer it entered.
class GestureArenaMember {
public:
    virtual ~GestureArenaMember();
    virtual void acceptGesture(int pointer) = 0;
    virtual void rejectGesture(int pointer) = 0;
};

class GestureArenaManager;

/// A member's ticket in one pointer's arena.
class GestureArenaEntry {
public:
    GestureArenaEntry() = default;
    GestureArenaEntry(GestureArenaManager* arena, std::weak_ptr<void> alive, int pointer, GestureArenaMember* member)
        : arena_(arena), alive_(std::move(alive)), pointer_(pointer), member_(member) {}
    /// Accepts or rejects on behalf of the member (no effect once the arena, or its manager,
    /// is gone).
    void resolve(GestureDisposition disposition) const;
    int pointer() const { return pointer_; }

private:
    GestureArenaManager* arena_ = nullptr;
    std::weak_ptr<void> alive_;
    int pointer_ = 0;
    GestureArenaMember* member_ = nullptr;
};

class GestureArenaManager {
public:
    ~GestureArenaManager();

    /// Adds `member` to the arena of `pointer` (opened on demand).
    GestureArenaEntry add(int pointer, GestureArenaMember* member);
    /// No more members; resolves at once when at most one member is there.
    void close(int pointer);
    /// Forces a decision: the first member wins, unless the arena is held.
    void sweep(int pointer);
    /// Delays the sweep until release (double tap waiting for a second tap).
    void hold(int pointer);
    /// Ends a hold; runs a sweep that was asked for meanwhile.
    void release(int pointer);
    void resolve(int pointer, GestureArenaMember* member, GestureDisposition disposition);

    /// Whether an arena is open or undecided for `pointer`.
    bool hasArena(int pointer) const { return arenas_.count(pointer) != 0; }
    /// Removes `member` from every arena without telling it (it is being destroyed).
    void forget(GestureArenaMember* member);

private:
    struct Arena {
        std::vector<GestureArenaMember*> members;
        bool isOpen = true;
        bool isHeld = false;
        bool hasPendingSweep = false;
        GestureArenaMember* eagerWinner = nullptr;
    };

    void tryToResolveArena(int pointer);
    void resolveInFavorOf(int pointer, GestureArenaMember* winner);

    std::map<int, Arena> arenas_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // entries check it before use
};

} // namespace toolkit
