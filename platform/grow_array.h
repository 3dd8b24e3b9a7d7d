// GrowArray: the program's one container, a heap block of fixed-size elements that doubles when
// full and closes gaps by moving its tail down.
#pragma once

struct GrowArray {
  void *data;
  int capacity;      // elements the block has room for
  int count;         // elements in use
  int element_size;  // bytes per element
};

// Makes an empty array with room for capacity elements (16 when capacity < 1), or null when
// memory runs out. Freed with grow_array_free.
GrowArray *grow_array_create(int element_size, int capacity);

// Frees the array and its block (not what its elements point to). Null is ignored.
void grow_array_free(GrowArray *array);

// Appends a copy of element (element_size bytes), or zeros for a null element, doubling the
// block first when full. Returns 1, or 0 when the array cannot grow (it is left unchanged).
int grow_array_append(GrowArray *array, const void *element);

// Removes element index (0 <= index < count) by moving the elements after it down.
void grow_array_remove(GrowArray *array, int index);

// Address of element index; valid until the next append.
inline void *grow_array_at(const GrowArray *array, int index) {
  return (char *)array->data + (long)index * array->element_size;
}

// Typed view of element index: grow_array_get<Type>(array, i).
template <typename T>
inline T &grow_array_get(const GrowArray *array, int index) {
  return ((T *)array->data)[index];
}
