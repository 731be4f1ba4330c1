// A pre-order walk over a syntax tree's visible nodes that keeps its place in each node's
// children, so a step costs a few reads of the tree instead of a cursor's climb and descent
// through the hidden nodes around it. It stands on the nodes, aliases and positions a tree
// cursor would, in the same order. Written in C beside the tree-sitter runtime, whose tree it
// reads directly.
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <tree_sitter/api.h>

#ifdef __cplusplus
extern "C" {
#endif

/// The state of one walk; the fields belong to the walk.
typedef struct TreeSteps {
  const TSTree* tree;
  void* frames;  // the nodes whose children are being walked, outermost first
  uint32_t size;
  uint32_t capacity;
  // The node the last step stood on, which `tree_steps_enter` walks into.
  const void* last;
  uint32_t last_bytes;
  TSPoint last_point;
  uint32_t last_depth;
} TreeSteps;

/// Starts a walk of the nodes below `root` (`root` itself is not stepped on).
void tree_steps_start(TreeSteps* steps, TSNode root);

/// Steps to the next visible node in pre-order, leaving out the children of the node before
/// unless `tree_steps_enter` was called for it: writes it and its depth (1 for a child of the
/// root) and answers true, or answers false at the end of the walk.
bool tree_steps_next(TreeSteps* steps, TSNode* node, uint32_t* depth);

/// Makes the walk go into the children of the node the last step stood on.
void tree_steps_enter(TreeSteps* steps);

/// `tree_steps_next` for a walk that goes into every node it stands on and passes by the
/// anonymous nodes without children (the tokens), as a walk over the named nodes does: writes
/// the node, its depth, whether it is named and its symbol as `ts_node_symbol` tells it, and
/// walks into its children.
bool tree_steps_next_entered(TreeSteps* steps, TSNode* node, uint32_t* depth, bool* named,
                             TSSymbol* symbol);

/// Frees the walk's memory.
void tree_steps_free(TreeSteps* steps);

/// Frees the arrays that ended walks left on this thread for the next ones.
void tree_steps_drop_spares(void);

/// The child of `node` under the field `field_id`, as `ts_node_child_by_field_id` finds it (the
/// null node when there is none), reading the children's sizes and aliases in place instead of
/// building a node for each child on the way.
TSNode tree_child_by_field_id(TSNode node, TSFieldId field_id);

#ifdef __cplusplus
}
#endif
