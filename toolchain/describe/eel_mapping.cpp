// Amodes, clauses and the arithmetic of mapping chains.
#include "eel_mapping.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"

#include <cstring>

namespace {

// Static results, shared as the accessors' rows group them.
EXPR_N map_number;
char amode_name_buffer[80];
char block_name_buffer[80];

const char *copy_name(char (&buffer)[80], const char *name) {
  std::strncpy(buffer, name ? name : "", sizeof buffer - 1);
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

EXPR_N number_of(const EXPR_N &n) { return eel_number_given(n) ? n : eel_number(0); }

uint32_t low_word(const EXPR_N &n) { return i3e_num_to_u32(&n); }

EXPR_N mul(const EXPR_N &a, uint64_t f) {
  EXPR_N r = eel_number(0), b = eel_number(f);
  i3e_num_mul(&r, &a, &b);
  return r;
}

EXPR_N div(const EXPR_N &a, uint64_t d) {
  EXPR_N r = eel_number(0), b = eel_number(d);
  if (d) i3e_num_div(&r, &a, &b);
  return r;
}

EXPR_N mod(const EXPR_N &a, uint64_t d) {
  EXPR_N r = eel_number(0), b = eel_number(d);
  if (d) i3e_num_mod(&r, &a, &b);
  return r;
}

}  // namespace

EXPR_N eel_add(const EXPR_N &a, const EXPR_N &b) {
  EXPR_N r = eel_number(0), x = number_of(a), y = number_of(b);
  i3e_num_add(&r, &x, &y);
  return r;
}

EXPR_N eel_sub(const EXPR_N &a, const EXPR_N &b) {
  EXPR_N r = eel_number(0), x = number_of(a), y = number_of(b);
  i3e_num_sub(&r, &x, &y);
  return r;
}

bool eel_less(const EXPR_N &a, const EXPR_N &b) {
  EXPR_N x = number_of(a), y = number_of(b);
  return i3e_num_lt(nullptr, &x, &y) != 0;
}

bool eel_equal(const EXPR_N &a, const EXPR_N &b) {
  EXPR_N x = number_of(a), y = number_of(b);
  return i3e_num_eq(nullptr, &x, &y) != 0;
}

EXPR_N eel_scale(const EXPR_N &value, int32_t a, int32_t b, uint32_t *offset) {
  EXPR_N v = number_of(value);
  if (a <= 0 || b <= 0 || a == b) return v;
  if (b <= a) return mul(v, static_cast<uint64_t>(a / b));
  uint64_t ratio = static_cast<uint64_t>(b / a);
  EXPR_N result = div(v, ratio);
  uint32_t extra = offset ? *offset : 0;
  extra += low_word(mod(v, ratio));
  while (extra >= static_cast<uint32_t>(b)) {
    extra -= static_cast<uint32_t>(b);
    result = eel_add(result, eel_number(1));
  }
  if (offset) *offset = extra;
  return result;
}

EXPR_N eel_rescale(const EXPR_N &value, int32_t a, int32_t b) {
  EXPR_N v = number_of(value);
  if (a <= 0 || b <= 0 || a == b) return v;
  return b < a ? mul(v, static_cast<uint64_t>(a / b)) : div(v, static_cast<uint64_t>(b / a));
}

MapPosition eel_map_position(const EelMapping *m) {
  MapPosition p{};
  p.size = number_of(m->size);
  p.src = number_of(m->src);
  p.dst = m->kind == EEL_KIND_CHIPS ? number_of(m->src) : number_of(m->dst);
  p.upper_mau = m->owner_mau;
  p.lower_mau = m->target_mau;
  return p;
}

uint32_t eel_position_translate(const MapPosition &p, EXPR_N *address, uint32_t offset) {
  if (!address) return offset;
  EXPR_N distance = eel_sub(*address, p.src);
  EXPR_N scaled = eel_scale(distance, p.upper_mau, p.lower_mau, &offset);
  *address = eel_add(p.dst, scaled);
  return offset;
}

MapPosition eel_position_inverse(const MapPosition &p) {
  MapPosition q{};
  q.src = p.dst;
  q.dst = p.src;
  q.upper_mau = p.lower_mau;
  q.lower_mau = p.upper_mau;
  uint32_t rest = 0;
  q.size = eel_scale(p.size, p.upper_mau, p.lower_mau, &rest);
  if (rest) q.size = eel_add(q.size, eel_number(1));
  return q;
}

bool eel_position_compose(const MapPosition &p, const MapPosition &q, MapPosition *out) {
  EXPR_N image_end = eel_add(p.dst, eel_rescale(p.size, p.upper_mau, p.lower_mau));
  EXPR_N q_end = eel_add(q.src, q.size);
  EXPR_N end = eel_less(image_end, q_end) ? image_end : q_end;
  EXPR_N start = eel_less(p.dst, q.src) ? q.src : p.dst;
  if (!eel_less(start, end)) return false;
  MapPosition r{};
  r.src = eel_add(p.src, eel_rescale(eel_sub(start, p.dst), p.lower_mau, p.upper_mau));
  r.dst = eel_add(q.dst, eel_rescale(eel_sub(start, q.src), q.upper_mau, q.lower_mau));
  r.size = eel_rescale(eel_sub(end, start), p.lower_mau, p.upper_mau);
  r.upper_mau = p.upper_mau;
  r.lower_mau = q.lower_mau;
  *out = r;
  return true;
}

bool eel_map_position_down(const EelMapping *m, uint32_t k, MapPosition *out) {
  MapPosition pos = eel_map_position(m);
  for (const EelMapping *e = m; e; e = e->lower) {
    if (e->owner_kind == k) break;
    if (e != m && !eel_position_compose(pos, eel_map_position(e), &pos)) return false;
    if (e->down_link && e->lower) {
      MapPosition lower = eel_map_position(e->lower);
      lower.size = eel_add(lower.size, number_of(e->down_link->size));
      if (!eel_position_compose(pos, lower, &pos)) return false;
      break;
    }
  }
  *out = pos;
  return true;
}

// ---- Amodes ----

EelAmode *eel_first_amode() { return eel_model().amodes; }
EelAmode *eel_amode_next(const EelAmode *amode) { return amode ? amode->next : nullptr; }

EelAmode *eel_amode_by_number(int16_t number) {
  for (EelAmode *a = eel_model().amodes; a; a = a->next)
    if (a->number == number) return a;
  return nullptr;
}

EelAmode *eel_amode_by_name(const char *name) {
  if (!name) return nullptr;
  for (EelAmode *a = eel_model().amodes; a; a = a->next)
    if (std::strcmp(a->name, name) == 0) return a;
  return nullptr;
}

EelMapping *eel_amode_mappings(const EelAmode *amode) { return amode ? amode->mappings : nullptr; }
const char *eel_amode_name(const EelAmode *amode) {
  return copy_name(amode_name_buffer, amode ? amode->name : "");
}
int16_t eel_amode_mau(const EelAmode *amode) { return amode ? amode->mau : 0; }
int16_t eel_amode_number(const EelAmode *amode) { return amode ? amode->number : 0; }

EXPR_N *eel_amode_start(const EelAmode *amode) {
  if (!amode || !amode->mappings) return nullptr;
  return eel_map_start(amode->mappings);
}

EXPR_N *eel_amode_size(const EelAmode *amode, EXPR_N *out) {
  if (!amode || !out) return out;
  *out = eel_number(0);
  for (const EelMapping *m = amode->mappings; m; m = m->next) *out = eel_add(*out, m->size);
  return out;
}

void eel_amode_end(EXPR_N *out, const EelAmode *amode) {
  if (!out) return;
  *out = eel_number(0);
  if (!amode || !amode->mappings) return;
  const EelMapping *last = amode->mappings;
  while (last->next) last = last->next;
  *out = eel_add(last->src, last->size);
}

int eel_amode_space_mau(const EelAmode *amode) {
  if (!amode || !amode->mappings) return 0;
  const EelMapping *e = eel_map_find_kind(amode->mappings, EEL_KIND_SPACE);
  return e ? e->target_mau : 0;
}

// ---- Clauses ----

EelMapping *eel_map_next(const EelMapping *m) { return m ? m->next : nullptr; }
uint32_t eel_map_kind(const EelMapping *m) { return m ? m->kind : 0; }

EelAmode *eel_map_target_amode(const EelMapping *m) {
  return m && (m->kind == EEL_KIND_AMODE || m->kind == EEL_KIND_AMODE_ALIGNED) &&
                 (m->flags & EEL_MAP_RESOLVED)
             ? static_cast<EelAmode *>(m->target)
             : nullptr;
}

EelAmode *eel_map_owner_amode(const EelMapping *m) {
  return m && (m->owner_kind == EEL_KIND_AMODE || m->owner_kind == EEL_KIND_AMODE_ALIGNED)
             ? static_cast<EelAmode *>(m->owner)
             : nullptr;
}

EelSpace *eel_map_target_space(const EelMapping *m) {
  return m && (m->kind == EEL_KIND_SPACE || m->kind == EEL_KIND_SPACE_ALIGNED) &&
                 (m->flags & EEL_MAP_RESOLVED)
             ? static_cast<EelSpace *>(m->target)
             : nullptr;
}

EelBus *eel_map_target_bus(const EelMapping *m) {
  return m && m->kind == EEL_KIND_BUS && (m->flags & EEL_MAP_RESOLVED)
             ? static_cast<EelBus *>(m->target)
             : nullptr;
}

int32_t eel_map_mau(const EelMapping *m) {
  return m ? static_cast<int32_t>(static_cast<int16_t>(m->owner_mau)) : 0;
}

EXPR_N *eel_map_start(const EelMapping *m) {
  map_number = m ? number_of(m->src) : eel_number(0);
  return &map_number;
}
EXPR_N *eel_map_size(const EelMapping *m) {
  map_number = m ? number_of(m->size) : eel_number(0);
  return &map_number;
}
EXPR_N *eel_map_dst(const EelMapping *m) {
  map_number = m ? number_of(m->dst) : eel_number(0);
  return &map_number;
}

EXPR_N *eel_map_page(EXPR_N *out, const EelMapping *m) {
  if (!out) out = i3e_node_alloc();
  *out = m && eel_number_given(m->page) ? m->page : eel_number(0);
  return out;
}

void eel_map_align(EXPR_N *out, const EelMapping *m) {
  if (!out) return;
  *out = m ? m->align : eel_number(0);
}

EelMapping *eel_map_bottom(const EelMapping *m) {
  if (!m) return nullptr;
  while (m->lower) m = m->lower;
  return const_cast<EelMapping *>(m);
}

EelMapping *eel_map_find_owner(const EelMapping *m, uint32_t kind) {
  for (; m; m = m->lower)
    if (m->owner_kind == kind) return const_cast<EelMapping *>(m);
  return nullptr;
}

EelMapping *eel_map_find_kind(const EelMapping *m, uint32_t kind) {
  for (; m; m = m->lower)
    if (m->kind == kind) return const_cast<EelMapping *>(m);
  return nullptr;
}

const char *eel_map_find_label(const EelMapping *m) {
  if (!m) return nullptr;
  while (m->lower && !m->label) m = m->lower;
  if (m->label) return m->label;
  if (m->kind == EEL_KIND_CHIPS && m->target && (m->flags & EEL_MAP_RESOLVED))
    return static_cast<const EelChip *>(m->target)->name;
  return nullptr;
}

const char *eel_map_block_name(const EelMapping *m) {
  return copy_name(block_name_buffer, eel_map_find_label(m));
}

int eel_map_compare(const EelMapping *m, const EXPR_N *address) {
  if (!m || !address) return 1;
  if (eel_less(*address, m->src)) return -1;
  return eel_less(*address, eel_add(m->src, m->size)) ? 0 : 1;
}

int eel_map_contains(const EelMapping *m, const EXPR_N *address) {
  return eel_map_compare(m, address) == 0 ? 1 : 0;
}

// ---- Translations ----

EelMapping *eel_map_translate(EXPR_N *address, const EelMapping *m, uint32_t kind) {
  if (!address || !m) return nullptr;
  EelMapping *e = eel_map_find_kind(m, kind);
  if (!e) return nullptr;
  MapPosition pos = eel_map_position(m);
  for (const EelMapping *x = m->lower; x && x != e->lower; x = x->lower)
    if (!eel_position_compose(pos, eel_map_position(x), &pos)) return e;
  eel_position_translate(pos, address, 0);
  return e;
}

EelMapping *eel_space_to_amode(EXPR_N *address, int16_t amode_number) {
  EelAmode *amode = eel_amode_by_number(amode_number);
  if (!amode || !address) return nullptr;
  for (EelMapping *m = amode->mappings; m; m = m->next) {
    EXPR_N low = m->src, high = eel_add(m->src, m->size);
    EelMapping *e = eel_map_translate(&low, m, EEL_KIND_SPACE);
    if (!e) continue;
    eel_map_translate(&high, m, EEL_KIND_SPACE);
    if (eel_less(*address, low) || eel_less(high, *address)) continue;
    *address = eel_sub(*address, eel_sub(low, m->src));
    EelMapping *space_level = e->lower;
    int32_t space_mau = space_level ? space_level->owner_mau : m->owner_mau;
    if (m->owner_mau != space_mau) *address = eel_rescale(*address, space_mau, m->owner_mau);
    return m;
  }
  return nullptr;
}

int eel_amode_convert(EXPR_N *address, uint32_t *offset, int16_t a, int16_t b) {
  EelAmode *from = eel_amode_by_number(a);
  EelAmode *to = eel_amode_by_number(b);
  if (!from || !to || !address) return 0;
  EelMapping *m = from->mappings;
  while (m && !eel_map_contains(m, address)) m = m->next;
  if (!m) return 0;
  MapPosition pos = eel_map_position(m);
  uint32_t dummy = 0;
  uint32_t *rest = offset ? offset : &dummy;
  for (const EelMapping *e = m; e; e = e->lower) {
    if (e->owner_kind == EEL_KIND_SPACE) {
      *rest = eel_position_translate(pos, address, *rest);
      return eel_space_to_amode(address, b) ? 1 : 0;
    }
    if (e != m && e->owner == to) {
      *rest = eel_position_translate(pos, address, *rest);
      return 1;
    }
    if (e != m && !eel_position_compose(pos, eel_map_position(e), &pos)) return 0;
  }
  return 0;
}

uint32_t eel_map_chip_memory(const EelMapping *m) {
  uint32_t total = 0;
  const EelMapping *e = m;
  for (; e; e = e->lower) {
    if (e->down_link) total += eel_map_chip_memory(e->down_link);
    if (!e->lower) break;
  }
  if (!e || e->kind != EEL_KIND_CHIPS) return 0;
  return total + low_word(number_of(e->size));
}

EelChip *eel_map_chip_position(const EelMapping *m, uint32_t *offset, uint32_t *size,
                               uint32_t *total) {
  uint32_t o = 0, s = 0, t = 0;
  EelChip *chip = nullptr;
  EelMapping *bottom = eel_map_bottom(m);
  if (m && bottom && bottom->kind == EEL_KIND_CHIPS && (bottom->flags & EEL_MAP_RESOLVED)) {
    MapPosition pos = eel_map_position(m);
    bool ok = true;
    for (const EelMapping *x = m->lower; x && ok; x = x->lower)
      ok = eel_position_compose(pos, eel_map_position(x), &pos);
    EXPR_N address = m->src;
    eel_position_translate(pos, &address, 0);
    o = low_word(eel_sub(address, bottom->src));
    t = eel_map_chip_memory(m);
    chip = static_cast<EelChip *>(bottom->target);
    for (EelChip *before = chip ? chip->previous : nullptr; before; before = before->previous) {
      for (EelChip *c = before; c; c = c->next_serial) {
        o += c->size;
        t += c->size;
      }
      chip = before;
    }
    s = low_word(eel_scale(m->size, m->owner_mau, pos.lower_mau, nullptr));
  }
  if (offset) *offset = o;
  if (size) *size = s;
  if (total) *total = t;
  return chip;
}

int eel_map_overlap(EXPR_N *start, EXPR_N *size, EXPR_N *lower_start, const EelMapping *m,
                    int32_t upper_mau, const EelMapping *r, int32_t lower_mau) {
  if (!start || !size || !lower_start || !m || !r) return 1;
  EXPR_N r_end = eel_add(r->src, r->size);
  if (!eel_less(m->dst, r_end)) return 2;
  EXPR_N image = eel_rescale(m->size, upper_mau, lower_mau);
  EXPR_N image_end = eel_add(m->dst, image);
  if (!eel_less(r->src, image_end)) return -1;
  EXPR_N low;
  if (eel_less(m->dst, r->src)) {
    low = r->src;
    *start = eel_add(m->src, eel_rescale(eel_sub(r->src, m->dst), lower_mau, upper_mau));
  } else {
    low = m->dst;
    *start = number_of(m->src);
  }
  *lower_start = low;
  int result = 0;
  EXPR_N end = image_end;
  if (!eel_less(image_end, r_end)) {
    end = r_end;
    result = 1;
  }
  *size = eel_rescale(eel_sub(end, low), lower_mau, upper_mau);
  return result;
}
