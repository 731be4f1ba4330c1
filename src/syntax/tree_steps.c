#include "tree_steps.h"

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

// The bytes of the first frames a walk takes: most walks list the children of one node and need
// two or three frames, and a block of this size still comes from the allocator's cache of each
// thread, which a larger one would pass by.
#define FIRST_FRAMES_BYTES 1024

static void push_frame(TreeSteps* steps, const Subtree* parent, Length position, uint32_t depth) {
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

void tree_steps_start(TreeSteps* steps, TSNode root) {
  steps->tree = root.tree;
  steps->frames = NULL;
  steps->size = 0;
  steps->capacity = 0;
  steps->last = NULL;
  const Subtree* subtree = (const Subtree*)root.id;
  if (subtree == NULL || ts_subtree_child_count(*subtree) == 0) return;
  Length position = {ts_node_start_byte(root), ts_node_start_point(root)};
  push_frame(steps, subtree, position, 1);
}

bool tree_steps_next(TreeSteps* steps, TSNode* node, uint32_t* depth) {
  steps->last = NULL;
  while (steps->size > 0) {
    Frame* frame = (Frame*)steps->frames + steps->size - 1;
    const uint32_t count = frame->parent.ptr->child_count;
    if (frame->child_index == count) {
      steps->size--;
      continue;
    }
    const Subtree* children = ts_subtree_children(frame->parent);
    const Subtree* child = &children[frame->child_index];
    const Length position = frame->position;
    TSSymbol alias = 0;
    if (!ts_subtree_extra(*child)) {
      if (frame->alias_sequence) alias = frame->alias_sequence[frame->structural_child_index];
      frame->structural_child_index++;
    }
    frame->position = length_add(frame->position, ts_subtree_size(*child));
    frame->child_index++;
    if (frame->child_index < count) {
      frame->position =
          length_add(frame->position, ts_subtree_padding(children[frame->child_index]));
    }
    if (ts_subtree_visible(*child) || alias) {
      *node = ts_node_new(steps->tree, child, position, alias);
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

void tree_steps_enter(TreeSteps* steps) {
  const Subtree* last = (const Subtree*)steps->last;
  if (last == NULL || ts_subtree_child_count(*last) == 0) return;
  Length position = {steps->last_bytes, steps->last_point};
  push_frame(steps, last, position, steps->last_depth + 1);
  steps->last = NULL;
}

void tree_steps_free(TreeSteps* steps) {
  ts_free(steps->frames);
  steps->frames = NULL;
  steps->size = 0;
  steps->capacity = 0;
}
