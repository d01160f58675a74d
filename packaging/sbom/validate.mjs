// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Checks a bill of materials against the schema of CycloneDX 1.5 in JSON,
// with the CycloneDX project's own library and its strict validator:
//   node packaging/sbom/validate.mjs FILE.cdx.json
// (after `npm ci --omit=optional --ignore-scripts` in packaging/sbom). Exits
// 1 with the schema's complaints when it does not hold.

import { readFileSync } from 'node:fs'
import { Validation } from '@cyclonedx/cyclonedx-library'

const file = process.argv[2]
if (!file) {
  console.error('usage: node packaging/sbom/validate.mjs FILE.cdx.json')
  process.exit(2)
}
// The library names each version of the format by its number.
const validator = new Validation.JsonStrictValidator('1.5')
const errors = await validator.validate(readFileSync(file, 'utf8'))
if (errors !== null) {
  console.error(`${file}: not a valid CycloneDX 1.5 bill of materials:`)
  console.error(JSON.stringify(errors, null, 2))
  process.exit(1)
}
console.log(`${file}: a valid CycloneDX 1.5 bill of materials`)
