#!/bin/sh
# Installs the MCP client the tests drive corvena mcp with (the protocol's own SDK, from the npm
# registry, at the versions package-lock.json pins) into a folder of the build, never into the
# checkout, and puts the test script beside it so that its imports resolve there.
# usage: install_client.sh SOURCE_FOLDER BUILD_FOLDER
set -eu
source_dir=$1
dest=$2
for tool in node npm; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: $tool is not installed (./dev setup installs Node.js with npm)" >&2
        exit 1
    fi
done
mkdir -p "$dest"
cp "$source_dir/mcp_client_test.mjs" "$dest/"
if cmp -s "$source_dir/package-lock.json" "$dest/installed-lock.json" &&
    [ -f "$dest/node_modules/@modelcontextprotocol/sdk/package.json" ]; then
    echo "the MCP client is installed already"
    exit 0
fi
rm -f "$dest/installed-lock.json"
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$dest/"
# --ignore-scripts: no package runs code of its own at install time.
if ! (cd "$dest" && npm ci --ignore-scripts --no-audit --no-fund >npm-ci.log 2>&1 </dev/null); then
    echo "FAIL: cannot install the MCP client (@modelcontextprotocol/sdk) from the npm registry" \
        "($(npm config get registry 2>/dev/null)); npm said:" >&2
    tail -n 15 "$dest/npm-ci.log" >&2
    exit 1
fi
cp "$source_dir/package-lock.json" "$dest/installed-lock.json"
echo "installed the MCP client: $(node -p "require('$dest/node_modules/@modelcontextprotocol/sdk/package.json').version")"
