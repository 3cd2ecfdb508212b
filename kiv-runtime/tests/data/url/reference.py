"""RFC 3986 section 5.2 reference resolution, transcribed from the RFC's
pseudo-code. Each input line is a base and a reference separated by a tab;
each output line is the target URI. Two serialisation choices are applied on
top: an IPv6 host literal is written in its RFC 5952 form (Python's
ipaddress), and a path that begins with "//" without an authority is written
after "/." so that it does not read back as an authority."""
import ipaddress
import re
import sys

APPENDIX_B = re.compile(r"^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?$", re.S)


def split(uri):
    m = APPENDIX_B.match(uri)
    return m.group(2), m.group(4), m.group(5), m.group(7), m.group(9)


def remove_dot_segments(inp):
    out = []
    while inp:
        if inp.startswith("../"):
            inp = inp[3:]
        elif inp.startswith("./"):
            inp = inp[2:]
        elif inp.startswith("/./"):
            inp = "/" + inp[3:]
        elif inp == "/.":
            inp = "/"
        elif inp.startswith("/../"):
            inp = "/" + inp[4:]
            if out:
                out.pop()
        elif inp == "/..":
            inp = "/"
            if out:
                out.pop()
        elif inp in (".", ".."):
            inp = ""
        else:
            start = 1 if inp.startswith("/") else 0
            end = inp.find("/", start)
            if end < 0:
                end = len(inp)
            out.append(inp[:end])
            inp = inp[end:]
    return "".join(out)


def merge(base_authority, base_path, ref_path):
    if base_authority is not None and base_path == "":
        return "/" + ref_path
    slash = base_path.rfind("/")
    return base_path[: slash + 1] + ref_path if slash >= 0 else ref_path


def resolve(base, ref):
    b_scheme, b_auth, b_path, b_query, _ = split(base)
    r_scheme, r_auth, r_path, r_query, r_frag = split(ref)
    if r_scheme is not None:
        t = (r_scheme, r_auth, remove_dot_segments(r_path), r_query)
    elif r_auth is not None:
        t = (b_scheme, r_auth, remove_dot_segments(r_path), r_query)
    elif r_path == "":
        t = (b_scheme, b_auth, b_path, r_query if r_query is not None else b_query)
    elif r_path.startswith("/"):
        t = (b_scheme, b_auth, remove_dot_segments(r_path), r_query)
    else:
        t = (b_scheme, b_auth, remove_dot_segments(merge(b_auth, b_path, r_path)), r_query)
    return t + (r_frag,)


def authority_text(auth):
    m = re.match(r"^(.*@)?\[([^\]]*)\](.*)$", auth)
    if not m:
        return auth
    try:
        host = ipaddress.IPv6Address(m.group(2)).compressed
    except ValueError:
        return auth
    return (m.group(1) or "") + "[" + host + "]" + m.group(3)


def recompose(scheme, auth, path, query, frag):
    out = scheme + ":"
    if auth is not None:
        out += "//" + authority_text(auth)
    elif path.startswith("//"):
        out += "/."
    out += path
    if query is not None:
        out += "?" + query
    if frag is not None:
        out += "#" + frag
    return out


for line in sys.stdin:
    base, ref = line.rstrip("\n").split("\t")
    print(recompose(*resolve(base, ref)))
