/* Lazy streams: core, sources, lines, sinks, transforms, CSV, tar and compression.
 *
 * A stream value is a TaggedVal of tag 19 whose payload is a StreamBox.
 * Arguments are borrowed; every returned value is new and owned by the caller.
 * Nothing is read until a terminal operation pulls the outermost stage;
 * failures travel in band and come back from terminals as error values. */
#ifndef KIV_RUNTIME_STREAMS_H
#define KIV_RUNTIME_STREAMS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Terminals --------------------------------------------------------------- */

TaggedVal* kiv_stream_read(const TaggedVal* s);      /* next chunk, null at the end */
TaggedVal* kiv_stream_collect(const TaggedVal* s);   /* all bytes as a UInt8 array */
TaggedVal* kiv_stream_read_text(const TaggedVal* s); /* all bytes as a String */
TaggedVal* kiv_stream_drain(const TaggedVal* s);     /* null or an error */
TaggedVal* kiv_stream_drive_owned(TaggedVal* s);     /* drain, then release s */
TaggedVal* kiv_stream_close(const TaggedVal* s);     /* always null */

/* ---- Byte sources ------------------------------------------------------------ */

/* path: a String box or a bare KivString. */
TaggedVal* kiv_fs_open(const void* path);
TaggedVal* kiv_io_stdin_stream(void);
TaggedVal* kiv_net_tcp_stream(int32_t fd);
TaggedVal* kiv_process_stdout_stream(int64_t handle);

/* ---- Regrouping and sinks ---------------------------------------------------- */

TaggedVal* kiv_stream_lines(const TaggedVal* s, int32_t max_bytes); /* 0: 64 MiB cap */
TaggedVal* kiv_stream_chunks(const TaggedVal* s, int32_t n);
TaggedVal* kiv_stream_write(const TaggedVal* s, const void* path);
TaggedVal* kiv_stream_write_lines(const TaggedVal* s, const void* path);

/* ---- Element-wise transforms (fn: a Function box or a bare closure) -------- */

TaggedVal* kiv_stream_map(const TaggedVal* s, const void* fn);
TaggedVal* kiv_stream_filter(const TaggedVal* s, const void* fn);
TaggedVal* kiv_stream_take(const TaggedVal* s, int64_t n);
TaggedVal* kiv_stream_drop(const TaggedVal* s, int64_t n);
TaggedVal* kiv_stream_take_while(const TaggedVal* s, const void* fn);
TaggedVal* kiv_stream_drop_while(const TaggedVal* s, const void* fn);
TaggedVal* kiv_stream_flat_map(const TaggedVal* s, const void* fn);
TaggedVal* kiv_stream_flatten(const TaggedVal* s);
TaggedVal* kiv_stream_zip_with(const TaggedVal* s, const TaggedVal* other, const void* fn);

/* ---- Combinators and generated streams --------------------------------------- */

TaggedVal* kiv_stream_concat(const TaggedVal* first, const TaggedVal* second);
TaggedVal* kiv_stream_count(int64_t start, int64_t step);
TaggedVal* kiv_stream_repeat(const TaggedVal* value, int64_t count); /* count < 0: endless */
TaggedVal* kiv_stream_cycle(const TaggedVal* array);
TaggedVal* kiv_stream_sliding(const TaggedVal* s, int64_t size);
TaggedVal* kiv_stream_pairwise(const TaggedVal* s);
TaggedVal* kiv_stream_dedup(const TaggedVal* s);
TaggedVal* kiv_stream_intersperse(const TaggedVal* s, const TaggedVal* separator);

/* ---- Consumers (drive on the calling thread, then close the stream) -------- */

TaggedVal* kiv_stream_for(const TaggedVal* s, const void* fn);
TaggedVal* kiv_stream_while(const TaggedVal* s, const void* fn);
TaggedVal* kiv_stream_some(const TaggedVal* s, const void* fn);
TaggedVal* kiv_stream_every(const TaggedVal* s, const void* fn);
TaggedVal* kiv_stream_find(const TaggedVal* s, const void* fn);
/* init: its reference passes to the operation. */
TaggedVal* kiv_stream_reduce(const TaggedVal* s, TaggedVal* init, const void* fn);

/* ---- CSV (delimiter: low 8 bits, 0 selects ",") ---------------------------- */

TaggedVal* kiv_stream_csv_rows(const TaggedVal* s, int64_t delimiter);
TaggedVal* kiv_stream_csv_records(const TaggedVal* s, int64_t delimiter);
TaggedVal* kiv_stream_csv_records_projected(const TaggedVal* s, int64_t delimiter, const ArrayHeader* columns);

/* ---- Tar --------------------------------------------------------------------- */

/* Entry names ("name") and link targets ("linkname", present for hard and
 * symbolic link entries only) are given exactly as the archive holds them:
 * they are untrusted data. A name may be absolute or climb out with "..", and
 * a link may point anywhere; a program that writes entries to disk must check
 * every name and target against its destination itself. The runtime never
 * extracts to disk. */

TaggedVal* kiv_stream_tar_entries(const TaggedVal* s);
KivMap* kiv_tar_header(const TaggedVal* entry);
TaggedVal* kiv_tar_body(const TaggedVal* entry);
TaggedVal* kiv_stream_untar(const TaggedVal* s, const void* fn);
TaggedVal* kiv_stream_manifest(const TaggedVal* s);
TaggedVal* kiv_stream_files(const TaggedVal* s);

/* ---- Compression ------------------------------------------------------------- */

TaggedVal* kiv_stream_gzip(const TaggedVal* s);
TaggedVal* kiv_stream_gunzip(const TaggedVal* s);
TaggedVal* kiv_stream_deflate(const TaggedVal* s);
TaggedVal* kiv_stream_inflate(const TaggedVal* s);

#ifdef __cplusplus
}
#endif

#endif
