// The window's event ring and the event calls of the game: every input reaches the game here,
// stamped with the moment it happened.
#include <string.h>

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/window.h"
#include "platform/window_local.h"

// Input enters a fixed-size ring with a stamp and leaves it oldest first. Each slot packs the key
// code and the press state into one word, where this top bit marks a release. The ring functions
// take no lock themselves; window_post_event and take_event hold input_lock around them. The three
// event_next calls differ only in the stamp limit and the outputs they hand to take_event.
static const uint32_t kReleaseBit = 0x80000000u;

// Offset 0 is the oldest entry and offset count the first free slot; the modulo wraps past the end
// of the array.
static int slot_index(const EventRing *ring, int offset) {
  return (ring->head + offset) % kEventRingSize;
}

// dropped_code may be null and is written only when an event is lost, so the result tells whether
// it holds anything.
int event_ring_put(EventRing *ring, int code, int pressed, int seconds, int microseconds,
                   int *dropped_code) {
  uint32_t stored = ((uint32_t)code & ~kReleaseBit) | (pressed ? 0u : kReleaseBit);
  int result = kRingStored;
  if (ring->count >= kEventRingSize) {
    // Losing a press only loses that press; losing a release would leave a control held (the
    // throttle stuck open), so a release makes room by dropping the oldest waiting press.
    if (pressed) {
      if (dropped_code) *dropped_code = code;
      return kRingDroppedNew;
    }
    // Stays 0 when only releases wait, so then the oldest release goes.
    int victim = 0;
    for (int i = 0; i < ring->count; i++) {
      if (!(ring->slots[slot_index(ring, i)].code & kReleaseBit)) {
        victim = i;
        break;
      }
    }
    // Read before the shift below overwrites the victim's slot.
    if (dropped_code) *dropped_code = (int)(ring->slots[slot_index(ring, victim)].code & ~kReleaseBit);
    // Moves each younger entry one place toward the head, which keeps the order. With release,
    // press, release at the front, the victim is offset 1 and the first release stays the head.
    for (int i = victim; i + 1 < ring->count; i++)
      ring->slots[slot_index(ring, i)] = ring->slots[slot_index(ring, i + 1)];
    ring->count--;
    result = kRingReplacedOlder;
  }
  EventSlot &slot = ring->slots[slot_index(ring, ring->count)];
  slot.code = stored;
  slot.seconds = seconds;
  slot.microseconds = microseconds;
  ring->count++;
  return result;
}

// Any output pointer may be null. On an empty ring nothing is written and 0 is returned.
int event_ring_take(EventRing *ring, int *code, int *pressed, int *seconds, int *microseconds) {
  if (ring->count <= 0) return 0;
  const EventSlot &slot = ring->slots[ring->head];
  if (code) *code = (int)(slot.code & ~kReleaseBit);
  if (pressed) *pressed = (slot.code & kReleaseBit) ? 0 : 1;
  if (seconds) *seconds = slot.seconds;
  if (microseconds) *microseconds = slot.microseconds;
  ring->head = (ring->head + 1) % kEventRingSize;
  ring->count--;
  return 1;
}

// The limit is inclusive: with a limit of 5 s 200000 us, an event of exactly that stamp is taken
// and one of 5 s 201000 us stays. Only the head is checked, so a later-stamped head holds back
// whatever is behind it.
int event_ring_take_before(EventRing *ring, int *code, int *pressed, int seconds,
                           int microseconds) {
  if (ring->count <= 0) return 0;
  const EventSlot &slot = ring->slots[ring->head];
  if (slot.seconds > seconds || (slot.seconds == seconds && slot.microseconds > microseconds))
    return 0;
  return event_ring_take(ring, code, pressed, nullptr, nullptr);
}

void window_post_event(Window *window, int code, int pressed, int seconds, int microseconds) {
  int dropped = 0;
  pthread_mutex_lock(&window->input_lock);
  int result = event_ring_put(&window->ring, code, pressed, seconds, microseconds, &dropped);
  // Released before logging, so a slow log write does not hold up other users of the ring.
  pthread_mutex_unlock(&window->input_lock);
  if (result != kRingStored)
    log_printf("Event queue full: input 0x%x lost (%s)\n", (unsigned)dropped,
               result == kRingDroppedNew ? "new press dropped" : "kept a release in its place");
}

void window_post_event_now(Window *window, int code, int pressed) {
  int seconds, microseconds;
  time_now(&seconds, &microseconds);
  window_post_event(window, code, pressed, seconds, microseconds);
}

// The common road of the three event calls: pump, take, and when nothing waits, poll the
// devices and try once more. before_seconds < 0 takes regardless of the stamp.
static int take_event(Window *window, int *code, int *pressed, int *seconds, int *microseconds,
                      int before_seconds, int before_microseconds) {
  if (!window) return 0;
  window_pump(window);
  for (int attempt = 0; attempt < 2; attempt++) {
    // Runs outside input_lock, because a poll hook that posts through window_post_event takes that
    // same lock.
    if (attempt == 1) input_devices_poll(&window->devices);
    int s = 0, us = 0, taken;
    pthread_mutex_lock(&window->input_lock);
    if (before_seconds >= 0) {
      EventRing *ring = &window->ring;
      // event_ring_take_before does not give the stamp back, so it is copied from the head while
      // the lock still keeps that entry in place.
      if (ring->count > 0) {
        s = ring->slots[ring->head].seconds;
        us = ring->slots[ring->head].microseconds;
      }
      taken = event_ring_take_before(ring, code, pressed, before_seconds, before_microseconds);
    } else {
      taken = event_ring_take(&window->ring, code, pressed, &s, &us);
    }
    pthread_mutex_unlock(&window->input_lock);
    if (taken) {
      if (seconds) *seconds = s;
      if (microseconds) *microseconds = us;
      return 1;
    }
  }
  return 0;
}

int event_next_before(Window *window, int *code, int *pressed, int seconds, int microseconds) {
  // A negative limit would tell take_event to ignore stamps, so it is refused here.
  if (seconds < 0) return 0;
  return take_event(window, code, pressed, nullptr, nullptr, seconds, microseconds);
}

int event_next_timed(Window *window, int *code, int *pressed, int *seconds, int *microseconds) {
  return take_event(window, code, pressed, seconds, microseconds, -1, 0);
}

int event_next(Window *window, int *code, int *pressed) {
  return take_event(window, code, pressed, nullptr, nullptr, -1, 0);
}
