/*
 * Runs the contest between gesture recognizers for each pointer, keeping one record per pointer in
 * a map until a winner is known. Members join through add while the arena is open; close then
 * settles it if one member is left or one has already accepted, and sweep settles what remains
 * unless the arena is held. Once the contest is decided, the record leaves the map before the
 * winner is told, so later calls for that pointer find nothing and return.
 */
#include "toolkit/gestures/gesture_arena.h"

#include <algorithm>

namespace toolkit {

GestureArenaMember::~GestureArenaMember() = default;

void GestureArenaEntry::resolve(GestureDisposition disposition) const {
    if (arena_ && member_ && !alive_.expired()) arena_->resolve(pointer_, member_, disposition);
}

GestureArenaManager::~GestureArenaManager() = default;

GestureArenaEntry GestureArenaManager::add(int pointer, GestureArenaMember* member) {
    Arena& arena = arenas_[pointer];
    if (std::find(arena.members.begin(), arena.members.end(), member) == arena.members.end())
        arena.members.push_back(member);
    return GestureArenaEntry(this, alive_, pointer, member);
}

void GestureArenaManager::close(int pointer) {
    auto it = arenas_.find(pointer);
    if (it == arenas_.end()) return;
    it->second.isOpen = false;
    tryToResolveArena(pointer);
}

void GestureArenaManager::sweep(int pointer) {
    auto it = arenas_.find(pointer);
    if (it == arenas_.end()) return;
    Arena& arena = it->second;
    if (arena.isHeld) {
        arena.hasPendingSweep = true;
        return;
    }
    // The list is moved out and the record erased before the callbacks, so a member that resolves
    // this pointer from inside acceptGesture or rejectGesture finds no arena.
    std::vector<GestureArenaMember*> members = std::move(arena.members);
    arenas_.erase(it);
    if (members.empty()) return;
    members.front()->acceptGesture(pointer);
    for (size_t i = 1; i < members.size(); ++i) members[i]->rejectGesture(pointer);
}

void GestureArenaManager::hold(int pointer) {
    auto it = arenas_.find(pointer);
    if (it != arenas_.end()) it->second.isHeld = true;
}

void GestureArenaManager::release(int pointer) {
    auto it = arenas_.find(pointer);
    if (it == arenas_.end()) return;
    // The hold is cleared before the sweep, which would otherwise just be noted as pending again.
    it->second.isHeld = false;
    if (it->second.hasPendingSweep) sweep(pointer);
}

void GestureArenaManager::resolve(int pointer, GestureArenaMember* member, GestureDisposition disposition) {
    auto it = arenas_.find(pointer);
    if (it == arenas_.end()) return; // already decided
    Arena& arena = it->second;
    auto pos = std::find(arena.members.begin(), arena.members.end(), member);
    if (pos == arena.members.end()) return;
    if (disposition == GestureDisposition::rejected) {
        arena.members.erase(pos);
        member->rejectGesture(pointer);
        if (!arena.isOpen) tryToResolveArena(pointer);
        return;
    }
    if (arena.isOpen) {
        // Accepting while members may still join only marks the first to ask. If A and then B
        // accept before close, close rejects B and then accepts A.
        if (!arena.eagerWinner) arena.eagerWinner = member;
        return;
    }
    resolveInFavorOf(pointer, member);
}

void GestureArenaManager::forget(GestureArenaMember* member) {
    // Pointers are collected first because resolving can erase from the map being walked. Open
    // arenas are left for close to settle.
    std::vector<int> touched;
    for (auto& [pointer, arena] : arenas_) {
        auto pos = std::find(arena.members.begin(), arena.members.end(), member);
        if (pos == arena.members.end()) continue;
        arena.members.erase(pos);
        if (arena.eagerWinner == member) arena.eagerWinner = nullptr;
        if (!arena.isOpen) touched.push_back(pointer);
    }
    for (int pointer : touched) tryToResolveArena(pointer);
}

void GestureArenaManager::tryToResolveArena(int pointer) {
    auto it = arenas_.find(pointer);
    if (it == arenas_.end()) return;
    Arena& arena = it->second;
    if (arena.members.empty()) {
        arenas_.erase(it);
        return;
    }
    // A sole survivor wins even if it never accepted.
    if (arena.members.size() == 1) {
        GestureArenaMember* winner = arena.members.front();
        arenas_.erase(it);
        winner->acceptGesture(pointer);
        return;
    }
    if (arena.eagerWinner) resolveInFavorOf(pointer, arena.eagerWinner);
}

void GestureArenaManager::resolveInFavorOf(int pointer, GestureArenaMember* winner) {
    auto it = arenas_.find(pointer);
    if (it == arenas_.end()) return;
    std::vector<GestureArenaMember*> members = std::move(it->second.members);
    arenas_.erase(it);
    for (GestureArenaMember* m : members)
        if (m != winner) m->rejectGesture(pointer);
    winner->acceptGesture(pointer);
}

} // namespace toolkit
