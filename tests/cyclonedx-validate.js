// Validates CycloneDX JSON files against CycloneDX's own JSON schemas, with
// the validator of the @cyclonedx/cyclonedx-library npm package (and its
// optional ajv dependencies), found through NODE_PATH:
//
//   NODE_PATH=DIR/node_modules node tests/cyclonedx-validate.js FILE...
//
// Prints each file's verdict; exits 1 when any is invalid.
'use strict';
const fs = require('fs');
const { Spec, Validation } = require('@cyclonedx/cyclonedx-library');

async function main(files) {
  let failed = false;
  for (const file of files) {
    const text = fs.readFileSync(file, 'utf8');
    const version = JSON.parse(text).specVersion;
    const spec = Spec.SpecVersionDict[version];
    if (spec === undefined) {
      console.log(`${file}: no CycloneDX ${version} schema`);
      failed = true;
      continue;
    }
    const errors = await new Validation.JsonStrictValidator(version).validate(text);
    if (errors === null) {
      console.log(`${file}: valid CycloneDX ${version}`);
    } else {
      console.log(`${file}: not valid CycloneDX ${version}: ${JSON.stringify(errors, null, 1)}`);
      failed = true;
    }
  }
  process.exit(failed ? 1 : 0);
}

main(process.argv.slice(2)).catch((error) => {
  console.log(`cyclonedx-validate: ${error}`);
  process.exit(1);
});
