/*
 * Binds the types of the `kiv_` builtins in a checker's environment. Two of them take a fresh type
 * variable from that environment; the others come from a table that is built once and reused for
 * later checks. Signatures are put together from small type helpers, and type variables with fixed
 * ids tie a parameter to other parameters or to the result.
 */
#include "check.hpp"

namespace kiv::check {

namespace {

// Within one signature the same id means the same type. An id may return in another signature, as
// 9130 does, because a call collects its bindings in a map of its own.
Type tv(uint32_t id) { return Type::type_var(id); }
Type any() { return Type::any_val(); }
Type arr(Type t) { return Type::array(std::move(t)); }
Type stream(Type t) { return Type::stream(std::move(t)); }
Type promise(Type t) { return Type::promise(std::move(t)); }
Type un(TypeList members) { return Type::union_of(std::move(members)); }
Type fn(TypeList params, Type ret) { return function_type(std::move(params), std::move(ret)); }
Type bytes() { return arr(Type::uint8()); }
Type any_stream() { return stream(any()); }
// Takes the list by value and appends the error type, so `or_error({tv(9160), null})` is the union
// of the element, Null and the error.
Type or_error(TypeList members) {
  members.push_back(error_type());
  return un(std::move(members));
}
// Array, iterator and stream share one element variable, so whichever is passed fixes the element
// type for the callback too. `with_null` lets the source itself be null, which in this table only
// `kiv_for` allows.
Type source_of(uint32_t id, bool with_null) {
  TypeList members{arr(tv(id)), Type::iterator(tv(id)), stream(tv(id))};
  if (with_null) members.push_back(Type::null());
  return un(std::move(members));
}
Type elem_callback(uint32_t id, Type ret) { return fn({tv(id), Type::int32()}, std::move(ret)); }
Type predicate() { return fn({any()}, Type::boolean()); }
Type empty_record() { return Type::record({}); }

Type tar_header() {
  RecordFields f;
  f.insert_or_assign("name", Type::string());
  f.insert_or_assign("size", Type::int64());
  f.insert_or_assign("typeflag", Type::string());
  f.insert_or_assign("isDir", Type::boolean());
  return Type::record(std::move(f));
}

using BuiltinList = std::vector<std::pair<std::string_view, Type>>;

// Entries 3 to 78, in registration order.
BuiltinList build_fixed() {
  // Names are held as `string_view`, so each must outlive the static table; string literals do.
  BuiltinList out;
  auto def = [&](std::string_view name, Type ty) { out.emplace_back(name, std::move(ty)); };
  Type i32 = Type::int32();
  Type null = Type::null();
  Type boolean = Type::boolean();
  def("kiv_length", fn({un({Type::string(), arr(tv(9000)), Type::iterator(tv(9000)), any()})}, i32));
  def("kiv_push", fn({arr(tv(9001)), tv(9001)}, null));
  def("kiv_array_set", fn({arr(tv(9200)), i32, tv(9200)}, null));
  // Id 9170 is repeated in `is_keys_placeholder` in call.cpp, so the two must change together. If
  // no map key type binds it, `apply_name_rules` turns the result into String[].
  def("kiv_keys", fn({un({Type::map(tv(9170), tv(9171)), empty_record(), any()})}, arr(tv(9170))));
  def("kiv_object_set", fn({empty_record(), Type::string(), any()}, null));
  def("kiv_for", fn({source_of(9010, true), elem_callback(9010, any())}, null));
  def("kiv_while", fn({source_of(9011, false), elem_callback(9011, boolean)}, null));
  // Variable 9020 runs through all four callbacks, from the one that produces it to those that
  // take it. Only the last callback brings in 9021, which becomes the iterator's element type.
  def("kiv_iter", fn({fn({}, tv(9020)), fn({tv(9020)}, boolean), fn({tv(9020)}, tv(9020)), fn({tv(9020)}, tv(9021))},
                     Type::iterator(tv(9021))));
  def("kiv_range", fn({i32, i32}, Type::iterator(i32)));
  def("kiv_map", fn({source_of(9030, false), elem_callback(9030, tv(9031))}, arr(tv(9031))));
  def("kiv_filter", fn({source_of(9040, false), elem_callback(9040, boolean)}, arr(tv(9040))));
  def("kiv_some", fn({source_of(9060, false), elem_callback(9060, boolean)}, boolean));
  def("kiv_every", fn({source_of(9061, false), elem_callback(9061, boolean)}, boolean));
  def("kiv_find", fn({source_of(9062, false), elem_callback(9062, boolean)}, un({tv(9062), null})));
  // The accumulator 9051 is separate from the element 9050, so reducing Int32 elements into a
  // String seed gives String.
  def("kiv_reduce", fn({source_of(9050, false), tv(9051), fn({tv(9051), tv(9050), i32}, tv(9051))}, tv(9051)));
  // Accepts one thunk or an array of thunks; either way a single variable holds the result type,
  // and the promise carries it.
  def("kiv_async", fn({un({fn({}, tv(9100)), arr(fn({}, tv(9100)))})}, promise(tv(9100))));
  // Awaiting a promise of Int32 gives Int32 or the error, so the failure shows in the type.
  def("kiv_await", fn({promise(tv(9101))}, or_error({tv(9101)})));
  // The thunks' result type is not carried over: the result is an array of any.
  def("kiv_parallel", fn({arr(fn({}, tv(9102)))}, arr(any())));
  def("kiv_race", fn({arr(promise(tv(9103)))}, promise(tv(9103))));
  def("kiv_timeout", fn({promise(tv(9104)), i32}, promise(tv(9104))));
  def("kiv_retry", fn({fn({}, tv(9105)), i32}, promise(tv(9105))));
  // Variable 9106 occurs only in the result, so the argument says nothing about the type of the
  // pool.
  def("kiv_thread_pool", fn({i32}, tv(9106)));
  def("kiv_pool_async", fn({tv(9120), fn({}, tv(9121))}, promise(tv(9121))));
  def("kiv_shared", fn({tv(9130)}, Type::shared(tv(9130))));
  def("kiv_shared_get", fn({Type::shared(tv(9130))}, tv(9130)));
  def("kiv_shared_set", fn({Type::shared(tv(9130)), tv(9130)}, null));
  // The callback has a result variable of its own, so what it returns need not be the type of the
  // shared value.
  def("kiv_shared_with_lock", fn({Type::shared(tv(9130)), fn({tv(9130)}, tv(9138))}, tv(9138)));
  def("kiv_freeze", fn({tv(9140)}, tv(9140)));
  def("kiv_worker", fn({fn({tv(9107)}, tv(9108)), fn({}, null)}, tv(9109)));
  // The reply type 9108 occurs only in the result here, so neither argument fixes it.
  def("kiv_request", fn({tv(9109), tv(9107)}, tv(9108)));
  def("kiv_message", fn({tv(9109), tv(9107)}, null));
  def("kiv_close", fn({tv(9109)}, null));
  def("kiv_fs_open", fn({Type::string()}, or_error({stream(bytes())})));
  def("kiv_stream_read", fn({stream(tv(9160))}, or_error({tv(9160), null})));
  def("kiv_stream_close", fn({stream(tv(9161))}, null));
  // The stream operations from here on mostly work over any, so an element type does not pass
  // through them. For names imported from std/iter, `apply_stream_rules` works out a stream result
  // separately.
  def("kiv_stream_map", fn({any_stream(), fn({any()}, any())}, any_stream()));
  def("kiv_stream_filter", fn({any_stream(), predicate()}, any_stream()));
  def("kiv_stream_take", fn({any_stream(), i32}, any_stream()));
  def("kiv_stream_drop", fn({any_stream(), i32}, any_stream()));
  def("kiv_stream_take_while", fn({any_stream(), predicate()}, any_stream()));
  def("kiv_stream_drop_while", fn({any_stream(), predicate()}, any_stream()));
  def("kiv_stream_flat_map", fn({any_stream(), fn({any()}, any())}, any_stream()));
  for (const char* name : {"kiv_stream_flatten"}) def(name, fn({any_stream()}, any_stream()));
  def("kiv_stream_concat", fn({any_stream(), any_stream()}, any_stream()));
  for (const char* name : {"kiv_stream_gunzip", "kiv_stream_gzip", "kiv_stream_inflate", "kiv_stream_deflate"})
    def(name, fn({any_stream()}, any_stream()));
  def("kiv_stream_untar", fn({any_stream(), fn({any(), stream(bytes())}, any())}, or_error({null})));
  def("kiv_stream_manifest", fn({any_stream()}, any_stream()));
  def("kiv_stream_files", fn({any_stream()}, any_stream()));
  // The entry type is opaque and matched by its name, so the same spelling has to be used in the
  // two `kiv_tar_` signatures below.
  def("kiv_stream_tar_entries", fn({stream(bytes())}, stream(Type::opaque("TarEntry"))));
  def("kiv_tar_header", fn({Type::opaque("TarEntry")}, tar_header()));
  def("kiv_tar_body", fn({Type::opaque("TarEntry")}, stream(bytes())));
  def("kiv_stream_reduce", fn({any_stream(), any(), fn({any(), any()}, any())}, any()));
  def("kiv_stream_find", fn({any_stream(), predicate()}, or_error({any(), null})));
  def("kiv_stream_some", fn({any_stream(), predicate()}, or_error({boolean})));
  def("kiv_stream_every", fn({any_stream(), predicate()}, or_error({boolean})));
  def("kiv_stream_while", fn({any_stream(), predicate()}, or_error({null})));
  def("kiv_stream_lines", fn({any_stream(), i32}, any_stream()));
  def("kiv_stream_chunks", fn({any_stream(), i32}, any_stream()));
  def("kiv_stream_write", fn({any_stream(), Type::string()}, any_stream()));
  def("kiv_stream_write_lines", fn({any_stream(), Type::string()}, any_stream()));
  def("kiv_stream_drain", fn({any_stream()}, or_error({null})));
  def("kiv_stream_collect", fn({any_stream()}, or_error({bytes()})));
  def("kiv_stream_read_text", fn({any_stream()}, or_error({Type::string()})));
  def("kiv_net_tcp_stream", fn({i32}, stream(bytes())));
  def("kiv_process_stdout_stream", fn({Type::int64()}, stream(bytes())));
  def("kiv_io_stdin_stream", fn({}, stream(bytes())));
  def("kiv_stream_promise", fn({any_stream()}, promise(null)));
  def("kiv_serve", fn({fn({tv(9150)}, tv(9151)), i32}, null));
  def("kiv_exit", fn({i32}, null));
  def("kiv_value_key", fn({any()}, Type::string()));
  def("kiv_to_json", fn({any()}, Type::string()));
  def("kiv_array_allocate", fn({i32}, arr(any())));
  def("kiv_array_allocate_filled", fn({i32, tv(9201)}, arr(tv(9201))));
  return out;
}

// Their signatures name only fixed variables, and types are immutable and
// shared, so every check binds the same nodes instead of building them again.
void register_fixed(Checker& c) {
  // A function-local static is initialised on the first call only, even when several threads
  // arrive together.
  static const BuiltinList fixed = build_fixed();
  for (const auto& [name, ty] : fixed) c.define_builtin(name, ty);
}

}  // namespace

void register_builtins(Checker& checker) {
  // Fresh variables belong to one environment, so these two signatures cannot sit in the shared
  // table. They are bound ahead of it, which is why its entries start at 3.
  Type print_var = checker.env.fresh_type_var();
  checker.define_builtin("kiv_print", fn({print_var}, Type::null()));
  Type show_var = checker.env.fresh_type_var();
  checker.define_builtin("kiv_to_string", fn({show_var}, Type::string()));
  register_fixed(checker);
}

}  // namespace kiv::check
