#!/usr/bin/env bash
# Validates the job API's OpenAPI document (src/cli/openapi.json, which corvena serve compiles in)
# with Redocly's linter from the npm registry, installed by its lock file into the build folder,
# never into the checkout. A registry that cannot be reached fails the test, saying so.
set -euo pipefail
source_dir=$1
build_dir=$2
here=$source_dir/tests/openapi
tool=$build_dir/openapi-lint
redocly=$tool/node_modules/.bin/redocly
export REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true NO_UPDATE_NOTIFIER=1

mkdir -p "$tool"
if ! cmp -s "$here/package-lock.json" "$tool/package-lock.json" || [ ! -x "$redocly" ]; then
    cp "$here/package.json" "$here/package-lock.json" "$tool/"
    if ! (cd "$tool" && npm ci --no-audit --no-fund --loglevel=error --cache "$tool/npm-cache"); then
        echo "FAIL: npm could not install @redocly/cli (is the npm registry reachable?);" \
            "the OpenAPI document was NOT validated" >&2
        rm -f "$tool/package-lock.json"
        exit 1
    fi
fi

# The validator itself must refuse a broken document, or its passing says nothing.
broken=$tool/broken-openapi.json
sed 's/"type": "http"/"type": "magic"/' "$source_dir/src/cli/openapi.json" >"$broken"
if "$redocly" lint "$broken" >"$tool/broken.log" 2>&1; then
    echo "FAIL: the linter passed a broken document" >&2
    exit 1
fi

"$redocly" lint --format=stylish "$source_dir/src/cli/openapi.json" 2>&1 | grep -v '^ *[║╔╚]'
echo "openapi.json: valid OpenAPI 3.1"
