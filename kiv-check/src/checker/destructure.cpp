/*
 * Binds the names of destructuring patterns and builds the typed statements for them. A record or
 * array pattern first defines a temporary for the whole value, then one slot for each field or
 * element in source order, then the rest name. Slot ids go into the statement, while names nested
 * deeper are only defined in the environment. Types flow down from the value: each pattern level
 * asks the enclosing shape what a key or an index holds, and gets an open type when the shape does
 * not say.
 */
#include "check.hpp"

namespace kiv::check {

namespace {

// The key a record-pattern field reads: the written key, else a shorthand name.
std::string field_key(const parse::ObjectPatternField& f) {
  // A written key wins over the bound name: key `a` with binding `b` reads field a and defines b.
  if (f.key) return std::string(*f.key);
  if (const auto* b = f.pattern ? f.pattern->as<parse::Pattern::Binding>() : nullptr) return std::string(b->name);
  return {};
}

// Only a record says what its fields hold; a missing field reads as Null.
Type record_field_type(const Type& value, const std::string& key) {
  if (!value.is(TypeKind::Record)) return Type::any_val();
  const Type* field = value.fields().find(key);
  return field ? *field : Type::null();
}

// A non-generic alias is followed one step, so an alias of an array still gives its elements.
Type array_source_type(const Checker& c, const Type& value) {
  if (!value.is(TypeKind::Alias)) return value;
  const TypeDeclEntry* decl = c.env.lookup_type_decl(value.text());
  // A generic or undeclared alias is returned unchanged, and its elements then come out as Any.
  return decl && decl->type_params.empty() ? decl->ty : value;
}

Type array_element_type(const Type& source) { return source.is(TypeKind::Array) ? source.inner() : Type::any_val(); }

Type array_slot_type(const Type& source, std::size_t index) {
  if (!source.is(TypeKind::Tuple)) return array_element_type(source);
  // For a tuple of Int and String, index 1 gives String and index 2 gives Never. An array gives
  // its element type at every index, since its length is not part of the type.
  return index < source.items().size() ? source.items()[index] : Type::never();
}

uint64_t bind_pattern_name(Checker& c, const parse::Pattern::Binding& b, const Type& ty) {
  // bind_name comes before define wherever a name is bound in this file, so it sees the scope
  // without the new entry. Keep that order.
  bind_name(c, b.name, b.span);
  return c.env.define(b.name, ty, false, b.span);
}

// Declared ahead because the record and array helpers call back into it for their children, one
// depth higher each time.
void bind_nested(Checker& c, const parse::Pattern& p, const Type& ty, unsigned depth);

void bind_nested_record(Checker& c, const parse::Pattern::Record& r, const Type& ty, unsigned depth) {
  for (const parse::ObjectPatternField& f : r.fields)
    if (f.pattern) bind_nested(c, *f.pattern, record_field_type(ty, field_key(f)), depth + 1);
  if (r.rest) {
    bind_name(c, *r.rest, r.span);
    c.env.define(*r.rest, Type::any_val(), false, r.span);
  }
}

void bind_nested_array(Checker& c, const parse::Pattern::Array& a, const Type& ty, unsigned depth) {
  Type source = array_source_type(c, ty);
  for (std::size_t i = 0; i < a.elements.size(); ++i)
    bind_nested(c, *a.elements[i], array_slot_type(source, i), depth + 1);
  if (a.rest) {
    bind_name(c, *a.rest, a.span);
    // The rest of an Array of Int is again an Array of Int; for a tuple it is an Array of Any,
    // because array_element_type does not look into tuples.
    c.env.define(*a.rest, Type::array(array_element_type(source)), false, a.span);
  }
}

// Past the depth bound the names are still bound, open, with a worklist instead of recursion.
void bind_open_names(Checker& c, const parse::Pattern& top) {
  std::vector<const parse::Pattern*> work{&top};
  while (!work.empty()) {
    const parse::Pattern* p = work.back();
    work.pop_back();
    if (const auto* b = p->as<parse::Pattern::Binding>()) {
      bind_pattern_name(c, *b, Type::any_val());
      continue;
    }
    std::optional<std::string_view> rest;
    Span span;
    if (const auto* r = p->as<parse::Pattern::Record>()) {
      // Children are pushed last to first because the stack pops from its end: for fields a and b,
      // b goes on first and a is bound first.
      for (auto f = r->fields.end(); f != r->fields.begin();)
        if ((--f)->pattern) work.push_back(f->pattern);
      rest = r->rest;
      span = r->span;
    } else if (const auto* a = p->as<parse::Pattern::Array>()) {
      for (auto e = a->elements.end(); e != a->elements.begin();) work.push_back(*--e);
      rest = a->rest;
      span = a->span;
    }
    // The rest name is bound as soon as its pattern is opened, ahead of the children still waiting
    // on the stack.
    if (rest) {
      bind_name(c, *rest, span);
      c.env.define(*rest, Type::any_val(), false, span);
    }
  }
}

// Names inside a nested pattern are bound with what the enclosing shape offers.
void bind_nested(Checker& c, const parse::Pattern& p, const Type& ty, unsigned depth) {
  if (depth > kMaxCheckDepth) return bind_open_names(c, p);
  // Pattern kinds other than these three bind no names here.
  if (const auto* b = p.as<parse::Pattern::Binding>()) bind_pattern_name(c, *b, ty);
  else if (const auto* r = p.as<parse::Pattern::Record>()) bind_nested_record(c, *r, ty, depth);
  else if (const auto* a = p.as<parse::Pattern::Array>()) bind_nested_array(c, *a, ty, depth);
}

// A top-level field or element: a plain name binds itself; anything else
// binds "_" for the slot and its own names one level down.
uint64_t bind_slot(Checker& c, const parse::Pattern& p, const Type& ty) {
  if (const auto* b = p.as<parse::Pattern::Binding>()) return bind_pattern_name(c, *b, ty);
  uint64_t id = c.env.define("_", ty, false, std::nullopt);
  // The slot is defined before the names inside it, and its id is what the caller stores; the
  // nested walk starts at depth 1.
  bind_nested(c, p, ty, 1);
  return id;
}

}  // namespace

uint64_t check_destructure(Checker& c, const parse::Pattern& pattern, const Type& ty) {
  if (const auto* b = pattern.as<parse::Pattern::Binding>()) return bind_val_name(c, b->name, b->span, ty);
  // Other patterns still get an id under "_", so the caller has one to use in either case. Their
  // inner names are not bound here.
  return c.env.define("_", ty, false, std::nullopt);
}

TypedStmt check_record_destructure(Checker& c, const parse::Pattern::Record& pattern, TypedExpr value, const Type& ty,
                                   Span span) {
  uint64_t temp = c.env.define("__destr_obj", ty, false, std::nullopt);
  std::vector<DestructuredField> fields;
  for (const parse::ObjectPatternField& f : pattern.fields) {
    std::string key = field_key(f);
    Type field_ty = record_field_type(ty, key);
    // A field without a pattern still gets a slot, so the statement lists an entry for each field
    // of the pattern.
    uint64_t id = f.pattern ? bind_slot(c, *f.pattern, field_ty) : c.env.define("_", field_ty, false, std::nullopt);
    fields.push_back(DestructuredField{std::move(key), id, field_ty});
  }
  // Zero is only a filler when there is no rest; the has_value flag in the statement tells the two
  // cases apart.
  uint64_t rest = 0;
  if (pattern.rest) {
    bind_name(c, *pattern.rest, span);
    rest = c.env.define(*pattern.rest, Type::any_val(), false, std::nullopt);
  }
  return TypedStmt(TypedStmt::ObjectDestructure{pattern.rest.has_value(), rest, std::move(fields), std::move(value), ty,
                                                temp, span});
}

TypedStmt check_array_destructure(Checker& c, const parse::Pattern::Array& pattern, TypedExpr value, const Type& ty,
                                  Span span) {
  // The alias is followed only for looking up element types; the temporary and the statement keep
  // the value's type as given.
  Type source = array_source_type(c, ty);
  uint64_t temp = c.env.define("__destr_arr", ty, false, std::nullopt);
  Type element = array_element_type(source);
  std::vector<DestructuredElement> elements;
  for (std::size_t i = 0; i < pattern.elements.size(); ++i) {
    Type slot_ty = array_slot_type(source, i);
    uint64_t id = bind_slot(c, *pattern.elements[i], slot_ty);
    elements.push_back(DestructuredElement{i, id, slot_ty});
  }
  uint64_t rest = 0;
  // Stays empty without a rest name, in which case the rest id is left at zero.
  std::optional<Type> rest_ty;
  if (pattern.rest) {
    bind_name(c, *pattern.rest, span);
    rest_ty = Type::array(element);
    rest = c.env.define(*pattern.rest, *rest_ty, false, std::nullopt);
  }
  return TypedStmt(
      TypedStmt::ArrayDestructure{std::move(elements), std::move(value), element, rest, rest_ty, temp, span});
}

}  // namespace kiv::check
