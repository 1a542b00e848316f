#include "player/tick_observer.h"

static void observe(Song* song, TickObserver& observer) {
  if (observer.before != nullptr) observer.before(song, observer.user);
  if (observer.inner != nullptr) {
    observe(song, *observer.inner);
  } else {
    observer.tick(song);
  }
  if (observer.after != nullptr) observer.after(song, observer.user);
}

static void observed_tick(Song* song) { observe(song, *song->tick_observer); }

void tick_observer_attach(Song* song, TickObserver& observer) {
  observer.inner = song->tick_observer;
  observer.tick = song->tick_function;
  song->tick_observer = &observer;
  song->tick_function = observed_tick;
}

void tick_observer_detach(Song* song, TickObserver& observer) {
  song->tick_observer = observer.inner;
  song->tick_function = observer.tick;
}
