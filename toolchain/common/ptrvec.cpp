// Pointer vector and the toolchain's sorts.
#include "ptrvec.h"

#include <cstring>

#include "mmi.h"

namespace {

constexpr uint32_t kMinStep = 32;
// Below this count ptrvec_sort uses the exchange sort.
constexpr uint32_t kExchangeSortLimit = 15;

long slot_bytes(uint64_t slots) { return static_cast<long>(slots * sizeof(void *)); }

// The item comparison of the quicksort running in ptrvec_sort.
PtrVecCompare g_sort_compare;

int sort_adapter(const void *a, const void *b) {
  return g_sort_compare(*static_cast<void *const *>(a), *static_cast<void *const *>(b));
}

// A vector's record and its first slot array share one block: the slots follow the record.
// When the slots move to a block of their own, the first of the abandoned inline slots keeps
// their number, so that the record's block can be given back with its size.  A vector made
// without slots still gets one inline slot for that number.
void **inline_slots(PtrVec *v) { return reinterpret_cast<void **>(v + 1); }
long record_bytes(uint64_t slots) { return static_cast<long>(sizeof(PtrVec)) + slot_bytes(slots); }
// Number of inline slots of a record whose slots are elsewhere.
uint64_t abandoned_slots(PtrVec *v) { return reinterpret_cast<uintptr_t>(inline_slots(v)[0]); }

// Capacity to exactly n slots (1 .. PTRVEC_MAX_SLOTS); items beyond it are dropped.
int set_capacity(PtrVec *v, uint64_t n) {
  if (n == 0 || n > PTRVEC_MAX_SLOTS) return -1;
  auto *items = static_cast<void **>(mmi_alloc(slot_bytes(n)));
  if (!items) return -1;
  uint64_t keep = n < v->capacity ? n : v->capacity;
  if (keep) std::memcpy(items, v->items, static_cast<size_t>(keep) * sizeof(void *));
  for (uint64_t i = keep; i < n; i++) items[i] = nullptr;
  if (v->items == inline_slots(v))
    inline_slots(v)[0] = reinterpret_cast<void *>(static_cast<uintptr_t>(v->capacity));
  else if (v->items)
    mmi_free(v->items, slot_bytes(v->capacity));
  v->items = items;
  v->capacity = static_cast<uint32_t>(n);
  // A shrink below the count drops the slots beyond the new end.
  if (v->count > v->capacity) v->count = v->capacity;
  return 0;
}

// Makes index a slot of the vector, growing by whole steps of max(capacity, 32).
int make_room(PtrVec *v, int index) {
  if (static_cast<uint64_t>(index) < v->capacity) return 0;
  uint64_t cap = v->capacity;
  uint64_t step = cap > kMinStep ? cap : kMinStep;
  uint64_t newcap = cap + ((static_cast<uint64_t>(index) - cap) / step + 1) * step;
  if (newcap > PTRVEC_MAX_SLOTS) return -1;
  return set_capacity(v, newcap);
}

void quick_sort_range(unsigned char *base, size_t count, size_t size, QuickSortCompare compare) {
  // The two parts of a partition are sorted independently, so the larger one is looped on
  // and only the smaller one recursed into: the same order, with a shallow stack.
  while (count > 1) {
    quick_sort_swap(base, base + (count / 2) * size, size);
    size_t last = 0;
    for (size_t i = 1; i < count; i++)
      if (compare(base + i * size, base) < 0) {
        last++;
        quick_sort_swap(base + last * size, base + i * size, size);
      }
    quick_sort_swap(base, base + last * size, size);
    unsigned char *upper = base + (last + 1) * size;
    size_t upper_count = count - last - 1;
    if (last < upper_count) {
      quick_sort_range(base, last, size, compare);
      base = upper;
      count = upper_count;
    } else {
      quick_sort_range(upper, upper_count, size, compare);
      count = last;
    }
  }
}

}  // namespace

PtrVec *ptrvec_new(int n) {
  if (n > 0 && static_cast<uint32_t>(n) > PTRVEC_MAX_SLOTS) return nullptr;
  uint64_t slots = n > 0 ? static_cast<uint64_t>(n) : 1;
  auto *v = static_cast<PtrVec *>(mmi_alloc(record_bytes(slots)));
  if (!v) return nullptr;
  v->count = 0;
  if (n > 0) {
    v->capacity = static_cast<uint32_t>(n);
    v->items = inline_slots(v);
    std::memset(v->items, 0, static_cast<size_t>(slot_bytes(slots)));
  } else {
    v->capacity = 0;
    v->items = nullptr;
    inline_slots(v)[0] = reinterpret_cast<void *>(uintptr_t{1});
  }
  return v;
}

int ptrvec_free(PtrVec *v) {
  if (!v) return -1;
  if (v->items == inline_slots(v)) {
    mmi_free(v, record_bytes(v->capacity));
    return 0;
  }
  if (v->items) mmi_free(v->items, slot_bytes(v->capacity));
  mmi_free(v, record_bytes(abandoned_slots(v)));
  return 0;
}

int ptrvec_free_items(PtrVec *v, PtrVecFn fn) {
  if (!v) return -1;
  if (fn)
    for (uint32_t i = 0; i < v->count; i++) fn(v->items[i]);
  return ptrvec_free(v);
}

int ptrvec_set(PtrVec *v, int index, void *item) {
  if (!v || index < 0 || make_room(v, index) != 0) return -1;
  v->items[index] = item;
  if (static_cast<uint32_t>(index) >= v->count) v->count = static_cast<uint32_t>(index) + 1;
  return 0;
}

int ptrvec_append(PtrVec *v, void *item) {
  if (!v || v->count >= PTRVEC_MAX_SLOTS) return -1;
  return ptrvec_set(v, static_cast<int>(v->count), item);
}

int ptrvec_insert(PtrVec *v, int index, void *item) {
  if (!v || index < 0 || static_cast<uint32_t>(index) > v->count) return -1;
  if (v->count >= PTRVEC_MAX_SLOTS || make_room(v, static_cast<int>(v->count)) != 0) return -1;
  std::memmove(v->items + index + 1, v->items + index,
               (v->count - static_cast<uint32_t>(index)) * sizeof(void *));
  v->items[index] = item;
  v->count++;
  return 0;
}

int ptrvec_remove(PtrVec *v, int index) {
  if (!v || index < 0 || static_cast<uint32_t>(index) >= v->count) return -1;
  std::memmove(v->items + index, v->items + index + 1,
               (v->count - static_cast<uint32_t>(index) - 1) * sizeof(void *));
  v->count--;
  v->items[v->count] = nullptr;
  return 0;
}

int ptrvec_remove_item(PtrVec *v, int index, PtrVecFn fn) {
  if (!v || index < 0 || static_cast<uint32_t>(index) >= v->count) return -1;
  if (fn) fn(v->items[index]);
  return ptrvec_remove(v, index);
}

int ptrvec_grow(PtrVec *v, int delta) {
  if (!v) return -1;
  int64_t n = static_cast<int64_t>(v->capacity) + delta;
  if (n <= 0) return -1;
  return set_capacity(v, static_cast<uint64_t>(n));
}

int ptrvec_resize(PtrVec *v, int n) {
  if (!v) return -1;
  if (n >= 0 && static_cast<uint32_t>(n) == v->capacity) return 0;
  if (n <= 0) return -1;
  return set_capacity(v, static_cast<uint64_t>(n));
}

int ptrvec_clear(PtrVec *v) {
  if (!v) return -1;
  for (uint32_t i = 0; i < v->count; i++) v->items[i] = nullptr;
  v->count = 0;
  return 0;
}

int ptrvec_copy(PtrVec *target, const PtrVec *source, PtrVecCopyFn copy) {
  if (!target) return -1;
  if (target == source) return 0;  // clearing first would lose the items
  ptrvec_clear(target);
  if (!source) return -1;
  if (source->capacity > 0) {
    if (ptrvec_set(target, static_cast<int>(source->capacity - 1), nullptr) != 0) {
      target->count = 0;
      return -1;
    }
    if (copy) {
      for (uint32_t i = 0; i < source->count; i++) target->items[i] = copy(source->items[i]);
    } else {
      std::memcpy(target->items, source->items, source->capacity * sizeof(void *));
    }
  }
  target->count = source->count;
  return 0;
}

int ptrvec_copy_dense(PtrVec *target, const PtrVec *source, PtrVecCopyFn copy) {
  if (!target) return -1;
  if (target == source) return -1;
  ptrvec_clear(target);
  if (!source) return -1;
  uint32_t m = 0;
  for (uint32_t i = 0; i < source->count; i++)
    if (source->items[i]) m++;
  if (m > 0 && make_room(target, static_cast<int>(m - 1)) != 0) return -1;
  uint32_t k = 0;
  for (uint32_t i = 0; i < source->count; i++)
    if (void *item = source->items[i]) target->items[k++] = copy ? copy(item) : item;
  target->count = m;
  return 0;
}

int ptrvec_index_of(const PtrVec *v, const void *item) {
  if (!v) return -1;
  for (uint32_t i = v->count; i-- > 0;)
    if (v->items[i] == item) return static_cast<int>(i);
  return -1;
}

int ptrvec_find(const PtrVec *v, const void *key, PtrVecMatch match) {
  if (!v || !match) return -1;
  for (uint32_t i = v->count; i-- > 0;)
    if (match(v->items[i], key) == 0) return static_cast<int>(i);
  return -1;
}

void ptrvec_for_each(const PtrVec *v, PtrVecFn fn) {
  if (!v || !fn) return;
  for (uint32_t i = 0; i < v->count; i++) fn(v->items[i]);
}

int ptrvec_sort(PtrVec *v, PtrVecCompare compare) {
  if (!v || !compare) return -1;
  uint32_t n = v->count;
  if (n < kExchangeSortLimit) {
    for (uint32_t i = 0; i < n; i++)
      for (uint32_t j = i + 1; j < n; j++)
        if (compare(v->items[i], v->items[j]) > 0) {
          void *t = v->items[i];
          v->items[i] = v->items[j];
          v->items[j] = t;
        }
    return 0;
  }
  // Kept and restored, so that a comparison that sorts another vector does no harm.
  PtrVecCompare saved = g_sort_compare;
  g_sort_compare = compare;
  quick_sort(v->items, n, sizeof(void *), sort_adapter);
  g_sort_compare = saved;
  return 0;
}

void quick_sort(void *base, size_t count, size_t size, QuickSortCompare compare) {
  if (!base || !compare || size == 0) return;
  quick_sort_range(static_cast<unsigned char *>(base), count, size, compare);
}

void quick_sort_swap(void *a, void *b, size_t size) {
  auto *p = static_cast<unsigned char *>(a);
  auto *q = static_cast<unsigned char *>(b);
  for (size_t i = 0; i < size; i++) {
    unsigned char t = p[i];
    p[i] = q[i];
    q[i] = t;
  }
}
