#include "tree_steps.h"

#include <pthread.h>

#include "./alloc.h"
#include "./language.h"
#include "./subtree.h"
#include "./tree.h"

// The children of one node being walked: which comes next, where it starts, and the aliases
// of the node's production. A hidden node's children stand at its own depth.
typedef struct {
  Subtree parent;
  const TSSymbol* alias_sequence;
  Length position;
  uint32_t child_index;
  uint32_t structural_child_index;
  uint32_t depth;
} Frame;

// The frame arrays of walks that ended, kept for the next walks on the same thread: most walks
// list the children of one node and would otherwise allocate and free an array each. An array
// grown past `kLargestSpare` frames is freed instead; the arrays a thread keeps are freed when
// it ends.
enum { kSpareArrays = 4, kLargestSpare = 4096 };

typedef struct {
  void* frames[kSpareArrays];
  uint32_t capacities[kSpareArrays];
  uint32_t count;
  bool registered;  // whether the thread's key holds the arrays
} SpareArrays;

static _Thread_local SpareArrays spare;
static pthread_key_t spare_key;
static pthread_once_t spare_key_once = PTHREAD_ONCE_INIT;
static bool spare_key_made = false;

static void free_spare_arrays(void* arrays) {
  SpareArrays* kept = (SpareArrays*)arrays;
  for (uint32_t i = 0; i < kept->count; i++)
    ts_free(kept->frames[i]);
  kept->count = 0;
  kept->registered = false;
}

void tree_steps_drop_spares(void) {
  for (uint32_t i = 0; i < spare.count; i++)
    ts_free(spare.frames[i]);
  spare.count = 0;
}

static void make_spare_key(void) {
  spare_key_made = pthread_key_create(&spare_key, free_spare_arrays) == 0;
}

// Keeps `frames` for a later walk on this thread, or frees it.
static void keep_frames(void* frames, uint32_t capacity) {
  if (frames == NULL) return;
  if (spare.count == kSpareArrays || capacity > kLargestSpare) {
    ts_free(frames);
    return;
  }
  if (!spare.registered) {
    // The thread's key holds its arrays so that they are freed when the thread ends.
    pthread_once(&spare_key_once, make_spare_key);
    if (!spare_key_made || pthread_setspecific(spare_key, &spare) != 0) {
      ts_free(frames);
      return;
    }
    spare.registered = true;
  }
  spare.frames[spare.count] = frames;
  spare.capacities[spare.count] = capacity;
  spare.count++;
}

// The node a cursor would stand on at `subtree`, as `ts_node_new` builds it.
static inline TSNode node_at(const TSTree* tree, const Subtree* subtree, Length position,
                             TSSymbol alias) {
  TSNode node = {
      {position.bytes, position.extent.row, position.extent.column, alias}, subtree, tree};
  return node;
}

// The bytes of the first frames a walk takes: most walks list the children of one node and need
// two or three frames, and a block of this size still comes from the allocator's cache of each
// thread, which a larger one would pass by.
#define FIRST_FRAMES_BYTES 1024

static inline __attribute__((always_inline)) void push_frame(TreeSteps* steps,
                                                             const Subtree* parent, Length position,
                                                             uint32_t depth) {
  if (steps->size == steps->capacity) {
    uint32_t capacity =
        steps->capacity ? steps->capacity * 2 : (uint32_t)(FIRST_FRAMES_BYTES / sizeof(Frame));
    steps->frames = ts_realloc(steps->frames, capacity * sizeof(Frame));
    steps->capacity = capacity;
  }
  Frame* frame = (Frame*)steps->frames + steps->size++;
  frame->parent = *parent;
  frame->alias_sequence =
      ts_language_alias_sequence(steps->tree->language, parent->ptr->production_id);
  frame->position = position;
  frame->child_index = 0;
  frame->structural_child_index = 0;
  frame->depth = depth;
}

// Takes the next child of the innermost frame that has one left, ending the frames that have
// none, and moves that frame past it: sets `frame` to the frame, `position` to where the child
// starts and `alias` to the alias it stands under (0 for none). NULL once the walk is over.
static inline __attribute__((always_inline)) const Subtree* take_child(TreeSteps* steps,
                                                                       Frame** frame,
                                                                       Length* position,
                                                                       TSSymbol* alias) {
  while (steps->size > 0) {
    Frame* top = (Frame*)steps->frames + steps->size - 1;
    const uint32_t count = top->parent.ptr->child_count;
    if (top->child_index == count) {
      steps->size--;
      continue;
    }
    const Subtree* children = ts_subtree_children(top->parent);
    const Subtree* child = &children[top->child_index];
    *frame = top;
    *position = top->position;
    *alias = 0;
    if (!ts_subtree_extra(*child)) {
      if (top->alias_sequence) *alias = top->alias_sequence[top->structural_child_index];
      top->structural_child_index++;
    }
    top->position = length_add(top->position, ts_subtree_size(*child));
    top->child_index++;
    if (top->child_index < count)
      top->position = length_add(top->position, ts_subtree_padding(children[top->child_index]));
    return child;
  }
  return NULL;
}

void tree_steps_start(TreeSteps* steps, TSNode root) {
  steps->tree = root.tree;
  steps->frames = NULL;
  steps->size = 0;
  steps->capacity = 0;
  steps->last = NULL;
  const Subtree* subtree = (const Subtree*)root.id;
  if (subtree == NULL || ts_subtree_child_count(*subtree) == 0) return;
  if (spare.count > 0) {
    spare.count--;
    steps->frames = spare.frames[spare.count];
    steps->capacity = spare.capacities[spare.count];
  }
  Length position = {ts_node_start_byte(root), ts_node_start_point(root)};
  push_frame(steps, subtree, position, 1);
}

bool tree_steps_next(TreeSteps* steps, TSNode* node, uint32_t* depth) {
  steps->last = NULL;
  Frame* frame;
  Length position;
  TSSymbol alias;
  const Subtree* child;
  while ((child = take_child(steps, &frame, &position, &alias)) != NULL) {
    if (ts_subtree_visible(*child) || alias) {
      *node = node_at(steps->tree, child, position, alias);
      *depth = frame->depth;
      steps->last = child;
      steps->last_bytes = position.bytes;
      steps->last_point = position.extent;
      steps->last_depth = frame->depth;
      return true;
    }
    if (ts_subtree_visible_child_count(*child) > 0)
      push_frame(steps, child, position, frame->depth);
  }
  return false;
}

// Whether `symbol` of `language` is named, as `ts_language_symbol_metadata` tells it, read
// here from the table so that a step costs no call into the runtime.
static inline bool symbol_is_named(const TSLanguage* language, TSSymbol symbol) {
  if (symbol == ts_builtin_sym_error) return true;
  if (symbol == ts_builtin_sym_error_repeat) return false;
  return language->symbol_metadata[symbol].named;
}

// The public symbol of `symbol`, as `ts_language_public_symbol` tells it.
static inline TSSymbol public_symbol(const TSLanguage* language, TSSymbol symbol) {
  if (symbol == ts_builtin_sym_error) return symbol;
  return language->public_symbol_map[symbol];
}

bool tree_steps_next_entered(TreeSteps* steps, TSNode* node, uint32_t* depth, bool* named,
                             TSSymbol* symbol) {
  const TSLanguage* language = steps->tree->language;
  steps->last = NULL;
  Frame* frame;
  Length position;
  TSSymbol alias;
  const Subtree* child;
  while ((child = take_child(steps, &frame, &position, &alias)) != NULL) {
    if (ts_subtree_visible(*child) || alias) {
      const bool is_named = alias ? symbol_is_named(language, alias) : ts_subtree_named(*child);
      const uint32_t child_count = ts_subtree_child_count(*child);
      // A token, or an anonymous node whose children are all hidden and empty: passed by, as
      // `ts_node_child_count` tells it.
      if (!is_named && (child_count == 0 || child->ptr->visible_child_count == 0)) continue;
      const uint32_t at_depth = frame->depth;
      *node = node_at(steps->tree, child, position, alias);
      *depth = at_depth;
      *named = is_named;
      *symbol = public_symbol(language, alias ? alias : ts_subtree_symbol(*child));
      if (child_count > 0) push_frame(steps, child, position, at_depth + 1);
      return true;
    }
    if (ts_subtree_visible_child_count(*child) > 0)
      push_frame(steps, child, position, frame->depth);
  }
  return false;
}

void tree_steps_enter(TreeSteps* steps) {
  const Subtree* last = (const Subtree*)steps->last;
  if (last == NULL || ts_subtree_child_count(*last) == 0) return;
  Length position = {steps->last_bytes, steps->last_point};
  push_frame(steps, last, position, steps->last_depth + 1);
  steps->last = NULL;
}

void tree_steps_free(TreeSteps* steps) {
  keep_frames(steps->frames, steps->capacity);
  steps->frames = NULL;
  steps->size = 0;
  steps->capacity = 0;
}

TSNode tree_child_by_field_id(TSNode self, TSFieldId field_id) {
  const TSNode none = {{0, 0, 0, 0}, NULL, NULL};
  // A field the last of its entries leaves to a hidden child is looked for in that child by
  // going round again rather than by a call, as the runtime does.
recur:
  if (field_id == 0 || self.id == NULL) return none;
  const Subtree subtree = *(const Subtree*)self.id;
  if (ts_subtree_child_count(subtree) == 0 || subtree.ptr->visible_child_count == 0) return none;
  const TSLanguage* language = self.tree->language;
  const TSFieldMapEntry* entry;
  const TSFieldMapEntry* end;
  ts_language_field_map(language, subtree.ptr->production_id, &entry, &end);
  if (entry == end) return none;
  // The entries are sorted by field id: those of `field_id` lie together.
  while (entry->field_id < field_id) {
    if (++entry == end) return none;
  }
  while (end[-1].field_id > field_id) {
    if (--end == entry) return none;
  }
  const TSSymbol* aliases = ts_language_alias_sequence(language, subtree.ptr->production_id);
  const Subtree* children = ts_subtree_children(subtree);
  const uint32_t count = subtree.ptr->child_count;
  Length position = {self.context[0], {self.context[1], self.context[2]}};
  uint32_t structural_index = 0;
  for (uint32_t i = 0; i < count; i++) {
    const Subtree* child = &children[i];
    if (i > 0) position = length_add(position, ts_subtree_padding(*child));
    const Length start = position;
    position = length_add(position, ts_subtree_size(*child));
    if (ts_subtree_extra(*child)) continue;
    const TSSymbol alias = aliases ? aliases[structural_index] : 0;
    const uint32_t index = structural_index++;
    if (index < entry->child_index) continue;
    const TSNode node = node_at(self.tree, child, start, alias);
    if (entry->inherited) {
      // The field lies inside a hidden child: the last entry is followed there for good, an
      // earlier one only when the child holds the field.
      if (entry + 1 == end) {
        self = node;
        goto recur;
      }
      const TSNode found = tree_child_by_field_id(node, field_id);
      if (found.id != NULL) return found;
      if (++entry == end) return none;
    } else if (ts_subtree_visible(*child) || alias) {
      return node;
    } else if (ts_node_child_count(node) > 0) {
      // A hidden child with visible children stands for its first one.
      return ts_node_child(node, 0);
    } else if (++entry == end) {
      return none;
    }
  }
  return none;
}
