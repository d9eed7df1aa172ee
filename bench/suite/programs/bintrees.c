/* Binary trees: complete trees of two-element nodes made, walked and freed
 * one node at a time. A stretch tree of depth max + 1, a long-lived tree of
 * depth max, and for every depth d = 4, 6, ..., max, 2^(max - d + 4) trees
 * of depth d; prints the sum of all node counts (32-bit wrap).
 * Usage: bintrees MAX */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

struct node {
  struct node *left, *right;
};

static struct node *make(uint32_t depth) {
  struct node *n = malloc(sizeof *n);
  if (depth == 0) {
    n->left = n->right = NULL;
  } else {
    n->left = make(depth - 1);
    n->right = make(depth - 1);
  }
  return n;
}

static uint32_t check(const struct node *n) {
  return n->left == NULL ? 1 : 1 + check(n->left) + check(n->right);
}

static void release(struct node *n) {
  struct node *left = n->left, *right = n->right;
  free(n);
  if (left != NULL) {
    release(left);
    release(right);
  }
}

int main(int argc, char **argv) {
  uint32_t max = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 6;
  uint32_t total = 0;
  struct node *stretch = make(max + 1);
  total += check(stretch);
  release(stretch);
  struct node *longlived = make(max);
  for (uint32_t d = 4; d <= max; d += 2) {
    for (uint32_t i = 0, count = 1u << (max - d + 4); i < count; i++) {
      struct node *t = make(d);
      total += check(t);
      release(t);
    }
  }
  total += check(longlived);
  release(longlived);
  printf("%u\n", total);
  return 0;
}
