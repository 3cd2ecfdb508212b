# Sourced by run_nvim and run_emacs: a private home and workspace for one editor
# run. $ws holds the examples, proj/ (with a .git directory) the lens fixture
# and proj/wt/ (with a .git file, as in a git worktree) a file; ~/kiv is
# this repository, as the README's snippets expect; bin/ holds the server as
# kiv-lsp and a fake kiv-test that appends its arguments, each ended by ;, to
# lens.out.
ws=$(mktemp -d)
trap 'rm -rf "$ws"' EXIT
cp "$here"/../../examples/*.kiv "$here"/messy.expected "$here"/lenses.kiv "$ws"/
mkdir -p "$ws/proj/.git" "$ws/proj/src" "$ws/bin"
cp "$here"/lenses.kiv "$ws/proj/src/"
mkdir -p "$ws/proj/wt/src"
echo "gitdir: $ws/proj/.git/worktrees/wt" > "$ws/proj/wt/.git"
cp "$here"/../../examples/greet.kiv "$ws/proj/wt/src/"
ln -s "$(cd "$here/../.." && pwd)" "$ws/kiv"
ln -s "$server" "$ws/bin/kiv-lsp"
printf '#!/bin/sh\nprintf "%%s;" "$@" >> "%s/lens.out"\necho >> "%s/lens.out"\n' "$ws" "$ws" > "$ws/bin/kiv-test"
chmod +x "$ws/bin/kiv-test"
editor_env=(HOME="$ws" XDG_CONFIG_HOME="$ws/.config" XDG_DATA_HOME="$ws/.data" XDG_STATE_HOME="$ws/.state"
  KIV_EDITOR_WS="$ws" PATH="$ws/bin:$PATH")
