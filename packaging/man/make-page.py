#!/usr/bin/env python3
"""Writes a program's manual page from its --help (and each command's --help) and a page
fragment of its own (packaging/man/NAME.roff: the configuration table, files, see also).

The help texts follow one layout, which this reads: a "Usage:" paragraph, paragraphs of
text, options as "  --name ARG  what it does" with their continuation lines indented
further. Every synopsis and option of the page comes from the program itself, so the page
cannot fall behind it; a command is on the page when "PROGRAM COMMAND --help" answers.

Usage: make-page.py --program PATH --name NAME --title TEXT --version V --fragment FILE
                    [--command NAME]... --output FILE
"""
import argparse
import re
import subprocess
import sys


def roff(text):
    """Text for a roff line: backslashes escaped, hyphens of options as minus signs, no
    leading control character."""
    text = text.replace("\\", "\\e")
    # Options as minus signs throughout ("--pack-level"), so a line never breaks inside one.
    text = re.sub(r"(?<![\w-])--?\w[\w-]*", lambda m: m.group(0).replace("-", "\\-"), text)
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def term(text):
    """An option's term: its names bold, its arguments italic."""
    words = []
    for word in text.split():
        parts = [p for p in re.split(r"(,|\|)", word) if p]
        out = ""
        for part in parts:
            if part in (",", "|"):
                out += part
            elif part.startswith("-"):
                out += "\\fB" + roff(part) + "\\fR"
            else:
                out += "\\fI" + roff(part) + "\\fR"
        words.append(out)
    return " ".join(words)


def help_text(program, command):
    args = [program] + ([command] if command else []) + ["--help"]
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0 or not result.stdout.startswith("Usage:"):
        return None
    return result.stdout


def parse(text, program_name):
    """(usage lines, blocks): blocks are ("text", [lines]) and ("option", term, [lines])."""
    lines = text.rstrip("\n").split("\n")
    usage = []
    i = 0
    while i < len(lines) and lines[i].strip():
        line = lines[i]
        stripped = line.strip()
        if stripped.startswith("Usage:"):
            usage.append(stripped[len("Usage:"):].strip())
        elif stripped.startswith(program_name + " "):
            usage.append(stripped)
        else:
            usage[-1] += " " + stripped
        i += 1
    # The column descriptions start at: where the continuation lines of options are indented.
    column = None
    for index in range(i, len(lines) - 1):
        if lines[index].startswith("  -") and re.match(r"^ {3,}\S", lines[index + 1]):
            column = len(lines[index + 1]) - len(lines[index + 1].lstrip())
            break
    blocks = []
    for line in lines[i:]:
        if not line.strip():
            blocks.append(("break",))
            continue
        if line.startswith("  -"):
            body = line[2:]
            split = re.search(r"\S( {2,})\S", body)
            if split:
                name, rest = body[:split.start(1)], body[split.end(1):]
            elif column and len(line) > column and line[column - 1] == " " and line[column] != " ":
                name, rest = line[2:column].rstrip(), line[column:]
            else:
                name, rest = body, ""
            blocks.append(["option", name.strip(), [rest.strip()] if rest.strip() else []])
            continue
        if re.match(r"^ {3,}\S", line) and blocks and blocks[-1][0] == "option":
            blocks[-1][2].append(line.strip())
            continue
        if blocks and blocks[-1][0] == "text":
            blocks[-1][1].append(line.strip())
        else:
            blocks.append(["text", [line.strip()]])
    return usage, blocks


def render_blocks(blocks, skip_configuration):
    out = []
    skipping = False
    for block in blocks:
        if block[0] == "break":
            skipping = False
            continue
        if block[0] == "text":
            if skip_configuration and block[1][0].startswith("Configuration (INI"):
                skipping = True  # the page's own table says it, below
            if skipping:
                continue
            out.append(".PP")
            out.extend(roff(line) for line in block[1])
        else:
            if skipping:
                continue
            out.append(".TP")
            out.append(term(block[1]))
            out.extend(roff(line) for line in block[2])
    return out


def synopsis(usage):
    out = []
    for line in usage:
        words = line.split(" ", 2)
        # "torvane-publish verify [...]": the program and its command in bold.
        lead = words[0]
        rest = line[len(lead):].strip()
        if len(words) > 1 and re.match(r"^[a-z][a-z-]*$", words[1]):
            lead += " " + words[1]
            rest = words[2] if len(words) > 2 else ""
        out.append(".SY " + roff(lead).replace(" ", "\\ "))
        if rest:
            out.append(roff(rest))
        out.append(".YS")
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--title", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--fragment", required=True)
    parser.add_argument("--command", action="append", default=[])
    parser.add_argument("--output", required=True)
    options = parser.parse_args()

    main_help = help_text(options.program, None)
    if main_help is None:
        sys.exit("make-page.py: %s --help printed no usage" % options.program)
    usage, blocks = parse(main_help, options.name)
    commands = []
    for command in options.command:
        text = help_text(options.program, command)
        if text is None:
            continue
        parsed = parse(text, options.name)
        # A program without the command may answer with its own help instead.
        if parsed[0] and parsed[0][0].split(" ")[1:2] == [command]:
            commands.append((command, parsed))
    if commands:
        # The program's own summary of each command gives way to the command's full synopsis.
        usage = [line for line in usage
                 if not any(line.startswith(options.name + " " + c + " ") or line == options.name + " " + c
                            for c, _ in commands)]

    page = ["'\\\" t",
            ".nr HY 0",
            '.TH %s 1 "" "torvane-tools %s" "User Commands"' % (options.name.upper(), options.version),
            ".nh",  # option names and paths are never hyphenated
            ".ad l",  # nor spread out to the margin (a long URL would leave wide gaps)
            ".nr HY 0",
            ".SH NAME",
            "%s \\- %s" % (roff(options.name), roff(options.title)),
            ".SH SYNOPSIS"]
    page += synopsis(usage)
    for _, (command_usage, _) in commands:
        page += synopsis(command_usage)
    description = [b for b in blocks if b[0] != "option"]
    option_blocks = [b for b in blocks if b[0] == "option"]
    page.append(".SH DESCRIPTION")
    page += render_blocks(description, True)
    if option_blocks:
        page.append(".SH OPTIONS")
        page += render_blocks(option_blocks, True)
    if commands:
        page.append(".SH COMMANDS")
        for command, (_, command_blocks) in commands:
            page.append(".SS " + roff(command))
            page += render_blocks(command_blocks, False)
    with open(options.fragment, encoding="utf-8") as fragment:
        page.append(fragment.read().rstrip("\n"))
    with open(options.output, "w", encoding="utf-8") as out:
        out.write("\n".join(page) + "\n")


if __name__ == "__main__":
    main()
