// The best-score store's files, in plain POSIX and Linux. Its numbers only
// grow, so a save stores the larger of what it was given and what it finds,
// and saves merge in any order. A start reads the store and its trusted pending
// files once. A save takes the lock of the store's folder, then the store's
// own, folds the pending files and its values into the store and removes the
// pending files it read; where another program holds the lock past a frame, it
// leaves its values in a pending file instead, where it could have written the
// store. Failures are logged under zumpling.store.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/registry/format.h"

namespace zplat::store {

using Numbers = regfmt::Numbers;

// Raises the number of the name, or adds it.
void Raise(Numbers& numbers, const std::string& name, DWORD dwValue);

// What the queries of a key get from the one read of a start: its numbers
// (the game stores no other kind of value), each the largest of the store and
// its pending files.
struct KeyNumbers {
    bool bHasKey = false;
    bool bUnreadable = false; // the store does not read: kept aside at the next save
    Numbers numbers;
};
// None when the store is left alone: it cannot be opened, or is no regular file.
std::optional<KeyNumbers> Query(const std::string& key);

// What a save stores: the numbers of each key, by the key in lower case.
using Saved = std::map<std::string, std::pair<std::string, Numbers>>;
// One save: false, with the reason, when what it was given is not all in what
// a start reads. With bAtExit, one that can leave no pending file waits for
// the lock up to kLockWaitMs (registry.h); else a frame.
bool Save(const Saved& saved, bool bAtExit, std::string* pWhy);

} // namespace zplat::store
