#include "Transition.h"

namespace MusicListen
{
std::size_t IndexOf(const ListEntry* entry, const std::vector<ListEntry>& list)
{
    return static_cast<std::size_t>(entry - list.data());
}

Transition TransitionBetween(const Play& before, const Play& after, const std::vector<ListEntry>& list)
{
    Transition transition{before.entry->kind};
    const std::size_t from = IndexOf(before.entry, list), to = IndexOf(after.entry, list);
    // The list plays round and round: the next entry after the last is the first.
    for (std::size_t i = (from + 1) % list.size(); i != to; i = (i + 1) % list.size())
    {
        if (list[i].IsSong())
            ++transition.songsPassedOver;
        else
            transition.kinds += "->" + list[i].kind;
    }
    transition.kinds += "->" + after.entry->kind;
    return transition;
}
}
