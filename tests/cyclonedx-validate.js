// Validates CycloneDX JSON files against CycloneDX's own JSON schemas, with
// the validator of the @cyclonedx/cyclonedx-library npm package (and its
// optional ajv dependencies), found through NODE_PATH:
//
//   NODE_PATH=DIR/node_modules node tests/cyclonedx-validate.js FILE...
//
// Prints each file's verdict; exits 1 when any is invalid, or is of a
// CycloneDX version that the library has no schema of.
'use strict';
const fs = require('fs');
const { Validation } = require('@cyclonedx/cyclonedx-library');

async function verdict(file) {
  const text = fs.readFileSync(file, 'utf8');
  const version = JSON.parse(text).specVersion;
  let errors;
  try {
    errors = await new Validation.JsonStrictValidator(version).validate(text);
  } catch (error) {
    return `no CycloneDX ${version} schema to validate with (${error.message})`;
  }
  return errors === null ? null : `not valid CycloneDX ${version}: ${JSON.stringify(errors, null, 1)}`;
}

async function main(files) {
  let failed = false;
  for (const file of files) {
    const why = await verdict(file);
    if (why === null) {
      console.log(`${file}: valid CycloneDX`);
    } else {
      console.log(`${file}: ${why}`);
      failed = true;
    }
  }
  process.exit(failed ? 1 : 0);
}

main(process.argv.slice(2)).catch((error) => {
  console.log(`cyclonedx-validate: ${error}`);
  process.exit(1);
});
