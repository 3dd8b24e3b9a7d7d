// GrowArray storage.
#include "platform/grow_array.h"

#include <stdlib.h>
#include <string.h>

// Allocates a header and a separate element block, so the block can move as it grows while the
// GrowArray pointer stays valid. Append and remove keep the used elements packed at the front, in
// order.
GrowArray *grow_array_create(int element_size, int capacity) {
  if (capacity < 1) capacity = 16;
  GrowArray *array = (GrowArray *)malloc(sizeof(GrowArray));
  if (!array) return nullptr;
  array->data = malloc((size_t)capacity * (size_t)element_size);
  if (!array->data) {
    free(array);
    return nullptr;
  }
  array->capacity = capacity;
  array->count = 0;
  array->element_size = element_size;
  return array;
}

void grow_array_free(GrowArray *array) {
  if (!array) return;
  free(array->data);
  free(array);
}

int grow_array_append(GrowArray *array, const void *element) {
  if (array->count >= array->capacity) {
    // Doubling 1 << 29 gives 1 << 30, which still fits an int; one more doubling would not.
    if (array->capacity > (1 << 29)) return 0;
    int capacity = array->capacity * 2;
    // The old block stays in data until realloc succeeds, so a failure loses nothing.
    void *data = realloc(array->data, (size_t)capacity * (size_t)array->element_size);
    if (!data) return 0;
    array->data = data;
    array->capacity = capacity;
  }
  char *slot = (char *)grow_array_at(array, array->count);
  if (element)
    memcpy(slot, element, (size_t)array->element_size);
  else
    memset(slot, 0, (size_t)array->element_size);
  array->count++;
  return 1;
}

void grow_array_remove(GrowArray *array, int index) {
  if (index < 0 || index >= array->count) return;
  char *slot = (char *)grow_array_at(array, index);
  // Removing index 1 of 4 moves two elements down.
  memmove(slot, slot + array->element_size,
          (size_t)(array->count - index - 1) * (size_t)array->element_size);
  array->count--;
}
