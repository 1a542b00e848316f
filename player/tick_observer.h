// Watching a Song's ticks: what a tool does before and after each tick the Song plays, with
// its own state through a user pointer, so that no watch keeps its state in a global and
// watches stack (a watch of the pass of a song inside a watch of its notes).
#pragma once

#include "player/song.h"

struct TickObserver {
  void (*before)(Song* song, void* user);  // null: nothing before the tick
  void (*after)(Song* song, void* user);   // null: nothing after it
  void* user;
  // Set by tick_observer_attach: the observer attached before this one (null: none), and the
  // tick function this one found on the Song.
  TickObserver* inner;
  TickFunction tick;
};

// From the next tick on, the observer's before runs ahead of the tick and its after once the
// tick is played; the observers attached earlier run inside it. The observer must stay alive
// until it is detached.
void tick_observer_attach(Song* song, TickObserver& observer);

// Detaches the observer attached last, restoring the tick function it found.
void tick_observer_detach(Song* song, TickObserver& observer);
