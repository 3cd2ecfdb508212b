/* TCP and UDP sockets, known by their descriptor numbers. Failures come back
 * as error values. Ports use their low 16 bits; hosts and addresses are a
 * String box or a bare KivString; buffers an Array box or a bare ArrayHeader
 * of bytes. Receives on a non-blocking socket with nothing pending give null. */
#ifndef KIV_RUNTIME_NET_H
#define KIV_RUNTIME_NET_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

TaggedVal* kiv_tcp_listen(int32_t port);
/* Map {"fd": Int32, "addr": String, "port": Int32}. */
TaggedVal* kiv_tcp_accept(int32_t fd);
TaggedVal* kiv_tcp_connect(const void* host, int32_t port);
TaggedVal* kiv_tcp_recv(int32_t fd, const void* buf);
TaggedVal* kiv_tcp_send(int32_t fd, const void* buf);
TaggedVal* kiv_tcp_set_nonblocking(int32_t fd, int32_t flag);
TaggedVal* kiv_tcp_close(int32_t fd);

TaggedVal* kiv_udp_bind(int32_t port);
TaggedVal* kiv_udp_recv(int32_t fd, const void* buf);
/* Map {"len": Int32, "addr": String, "port": Int32}. */
TaggedVal* kiv_udp_recv_from(int32_t fd, const void* buf);
TaggedVal* kiv_udp_send_to(int32_t fd, const void* address, int32_t port, const void* buf);
TaggedVal* kiv_udp_set_nonblocking(int32_t fd, int32_t flag);
TaggedVal* kiv_udp_close(int32_t fd);

#ifdef __cplusplus
}
#endif

#endif
