#!/bin/sh
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
# packaging/check-offer-contact passes a Maintainer whose address can
# receive mail and fails one that cannot, each from a packaging/control of
# its own beside a copy of the script; --warn and
# LISTINGS_REWRITE_PLACEHOLDER_CONTACT=yes let the second pass.
#   offer_contact_test.sh CHECK
set -eu
check=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$check" "$dir/check-offer-contact"
chmod +x "$dir/check-offer-contact"
failed=0
# address | 0 if it receives mail, 1 if not
while IFS='|' read -r address expected; do
  printf 'Source: listings-rewrite\nMaintainer: The Team <%s>\n' "$address" > "$dir/control"
  status=0
  env -u LISTINGS_REWRITE_PLACEHOLDER_CONTACT "$dir/check-offer-contact" 2> /dev/null || status=$?
  if [ "$status" != "$expected" ]; then
    echo "$address: status $status, not $expected"
    failed=1
  fi
  if ! "$dir/check-offer-contact" --warn 2> /dev/null ||
     ! LISTINGS_REWRITE_PLACEHOLDER_CONTACT=yes "$dir/check-offer-contact" 2> /dev/null; then
    echo "$address: fails with --warn or the placeholder allowed"
    failed=1
  fi
done <<'TABLE'
dev@listings-rewrite.invalid|1
dev@LISTINGS-REWRITE.INVALID|1
team@example.org|1
team@lists.example.com|1
a@b.test|1
a@host.localhost|1
a@b.example|1
team@listings-rewrite.org|0
maintainer@example.org.uk|0
someone@invalid.net|0
TABLE
[ "$failed" = 0 ] && echo "check-offer-contact: each address as the table says"
exit "$failed"
