#pragma once

// The change of track between two plays in a row: the kinds of the two songs
// and of the unplayable entries the list holds between them.
#include "Plays.h"
#include "SongList.h"

#include <string>
#include <vector>

namespace MusicListen
{
// "ogg->mp3", "mp3->bad->ogg": the kinds of two plays in a row and of the
// unplayable entries the list holds between them, and how many songs of the
// list between them were not heard at all.
struct Transition
{
    std::string kinds;
    int songsPassedOver = 0;
};
Transition TransitionBetween(const Play& before, const Play& after, const std::vector<ListEntry>& list);

// The entry's place in the list.
std::size_t IndexOf(const ListEntry* entry, const std::vector<ListEntry>& list);
}
