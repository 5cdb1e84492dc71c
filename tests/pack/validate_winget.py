#!/usr/bin/env python3
"""Validates a folder of winget manifests written by ferry-pack as one multi-file set.

    validate_winget.py SCHEMAS DIR [VERSION...]

The set must hold exactly one version, one defaultLocale and one installer manifest, agree in
PackageIdentifier, PackageVersion and ManifestVersion, name the defaultLocale's PackageLocale as its
DefaultLocale, and have no empty value anywhere. Each file is validated against the schema of its
ManifestType for each VERSION given (default: the version the set declares). Prints one line per
problem; exit 1 when there is one.
"""
import json
import os
import sys

import jsonschema
import yaml


def empty_values(node, path=""):
    if isinstance(node, dict):
        for key, value in node.items():
            yield from empty_values(value, f"{path}.{key}")
    elif isinstance(node, list):
        for i, value in enumerate(node):
            yield from empty_values(value, f"{path}[{i}]")
    elif node is None or (isinstance(node, str) and node.strip() == ""):
        yield path


def main():
    schemas, folder, versions = sys.argv[1], sys.argv[2], sys.argv[3:]
    problems = []
    by_type = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            doc = yaml.safe_load(f)
        kind = doc.get("ManifestType")
        if kind in by_type:
            problems.append(f"{name}: a second {kind} manifest")
        by_type[kind] = (name, doc)
        problems += [f"{name}: empty value at {p}" for p in empty_values(doc)]
    if sorted(by_type) != ["defaultLocale", "installer", "version"]:
        problems.append(f"the set holds {sorted(by_type)}, not version, defaultLocale and installer")
    docs = [doc for _, doc in by_type.values()]
    for field in ("PackageIdentifier", "PackageVersion", "ManifestVersion"):
        if len({str(d.get(field)) for d in docs}) != 1:
            problems.append(f"the files disagree in {field}")
    if "version" in by_type and "defaultLocale" in by_type:
        if by_type["version"][1].get("DefaultLocale") != by_type["defaultLocale"][1].get("PackageLocale"):
            problems.append("DefaultLocale is not the defaultLocale manifest's PackageLocale")
    for version in versions or sorted({str(d.get("ManifestVersion")) for d in docs}):
        for kind, (name, doc) in sorted(by_type.items()):
            path = os.path.join(schemas, f"v{version}", f"manifest.{kind}.{version}.json")
            with open(path, encoding="utf-8") as f:
                schema = json.load(f)
            for error in jsonschema.Draft7Validator(schema).iter_errors(doc):
                problems.append(f"{name} against {version}: {'.'.join(map(str, error.path))}: {error.message}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
