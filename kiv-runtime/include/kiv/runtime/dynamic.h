/* Dynamic operations on tagged values and sum nodes. */
#ifndef KIV_RUNTIME_DYNAMIC_H
#define KIV_RUNTIME_DYNAMIC_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operator codes of kiv_tagged_arith. */
enum { KIV_OP_ADD = 0, KIV_OP_SUB = 1, KIV_OP_MUL = 2, KIV_OP_DIV = 3, KIV_OP_MOD = 4 };

TaggedVal* kiv_tagged_arith(const TaggedVal* a, const TaggedVal* b, int32_t op);
int32_t kiv_tagged_cmp(const TaggedVal* a, const TaggedVal* b);
bool kiv_tagged_eq(const TaggedVal* a, const TaggedVal* b);
ArrayHeader* kiv_tagged_keys(const TaggedVal* v);
uint32_t kiv_length_dyn(const TaggedVal* v);
TaggedVal* kiv_union_get_field(const TaggedVal* v, const KivString* name);
bool kiv_value_has_field(const TaggedVal* v, const KivString* name);

/* New tagged arrays of the keys (as Strings, integer keys in decimal), the
 * values, or [key, value] pairs of a Map, Record or SumNode value, in key
 * order; empty for any other value. */
ArrayHeader* kiv_object_keys(const TaggedVal* v);
ArrayHeader* kiv_object_values(const TaggedVal* v);
ArrayHeader* kiv_object_entries(const TaggedVal* v);

/* ---- Sum nodes ------------------------------------------------------------------ */

/* The node block: compiled code writes the variant and the fields. */
struct SumNode {
  uint32_t count; /* bit 31 set: frozen */
  uint32_t size;  /* bytes of the block, at least 24 */
  const struct SumDesc* desc;
  uint32_t variant;
  uint32_t fields_start; /* first field bytes; fields sit at descriptor offsets */
};

/* Static per sum type: materialise, then per variant {u32 n; n (offset, kind)}. */
typedef struct SumDesc {
  KivMap* (*materialize)(const SumNode* node);
  uint32_t variants;
  uint8_t entries[];
} SumDesc;

/* Field kinds of sum-node fields. */
enum { KIV_SUM_STRING = 1, KIV_SUM_ARRAY = 2, KIV_SUM_RECORD = 3, KIV_SUM_NODE = 4 };

SumNode* kiv_sumnode_alloc(uint64_t size, const SumDesc* desc);
KivMap* kiv_sumnode_materialize(const SumNode* node);
void kiv_sumnode_release(SumNode* node);
void kiv_sumnode_release_self(SumNode* node);
void kiv_sumnode_freeze(SumNode* node);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(SumNode) == 24, "SumNode header is 24 bytes");
static_assert(offsetof(SumNode, desc) == 8, "sum descriptor at 8");
static_assert(offsetof(SumNode, variant) == 16, "variant at 16");
static_assert(offsetof(SumDesc, variants) == 8, "variant count at 8");
static_assert(offsetof(SumDesc, entries) == 12, "variant entries at 12");
#else
_Static_assert(sizeof(SumNode) == 24, "SumNode header is 24 bytes");
_Static_assert(offsetof(SumDesc, entries) == 12, "variant entries at 12");
#endif

#endif
