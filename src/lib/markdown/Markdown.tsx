// Display of the Markdown dialect: block and inline components, maths typeset by KaTeX. The only
// markup that enters the page unescaped is KaTeX's own output.

import { Fragment, memo, useMemo, type ReactNode } from "react";
import katex from "katex";
import { parseBlocks, parseInline, type Block, type Dialect, type Inline } from "./parse";
import { onLinkClick } from "../links";
import "katex/dist/katex.min.css";
import "./markdown.css";

export interface MarkdownProps {
  text?: string | null;
  className?: string;
  /** "notes" reads a note body as the note editor stores it (its escapes, strike-through, underline, highlight). */
  dialect?: Dialect;
}

function classes(base: string, extra?: string): string {
  return extra ? `${base} ${extra}` : base;
}

/**
 * A formula. `inline` marks display maths written inside a line: it is typeset in display mode
 * in place, in a span, since a paragraph cannot hold a div.
 */
export const MathTex = memo(function MathTex({ tex, display, inline = false }: { tex: string; display: boolean; inline?: boolean }) {
  const html = useMemo(() => {
    try {
      return katex.renderToString(tex, { displayMode: display, throwOnError: true, strict: false });
    } catch {
      return null;
    }
  }, [tex, display]);
  if (html === null) {
    return display && !inline ? <pre className="md__code md__math-raw">{tex}</pre> : <code className="inline-code md__math-raw">{tex}</code>;
  }
  if (display && inline) return <span className="md__math" dangerouslySetInnerHTML={{ __html: html }} />;
  return display ? (
    <div className="md__math" dangerouslySetInnerHTML={{ __html: html }} />
  ) : (
    <span className="md__math-inline" dangerouslySetInnerHTML={{ __html: html }} />
  );
});

function renderInline(pieces: Inline[]): ReactNode[] {
  return pieces.map((p, i) => {
    switch (p.type) {
      case "text":
        return <Fragment key={i}>{p.text}</Fragment>;
      case "code":
        return (
          <code key={i} className="inline-code">
            {p.text}
          </code>
        );
      case "math":
        return <MathTex key={i} tex={p.tex} display={p.display} inline />;
      case "link":
        return (
          <a key={i} href={p.href} rel="noreferrer noopener" title={p.href} onClick={onLinkClick} onAuxClick={onLinkClick}>
            {renderInline(p.children)}
          </a>
        );
      case "strong":
        return <strong key={i}>{renderInline(p.children)}</strong>;
      case "em":
        return <em key={i}>{renderInline(p.children)}</em>;
      case "del":
        return <del key={i}>{renderInline(p.children)}</del>;
      case "u":
        return <u key={i}>{renderInline(p.children)}</u>;
      case "mark":
        return <mark key={i}>{renderInline(p.children)}</mark>;
    }
  });
}

function lines(ls: string[], dialect: Dialect): ReactNode[] {
  return ls.map((l, i) => (
    <Fragment key={i}>
      {i > 0 && <br />}
      {renderInline(parseInline(l, dialect))}
    </Fragment>
  ));
}

function renderBlock(b: Block, key: number, dialect: Dialect): ReactNode {
  const inline = (text: string) => renderInline(parseInline(text, dialect));
  switch (b.kind) {
    case "code":
      return (
        <pre key={key} className="md__code">
          <code>{b.text}</code>
        </pre>
      );
    case "heading": {
      const Tag = `h${b.level}` as "h1";
      return (
        <Tag key={key} className="md__h">
          {inline(b.text)}
        </Tag>
      );
    }
    case "ul":
    case "ol": {
      const Tag = b.kind;
      return (
        <Tag key={key} className={`md__${b.kind}`} start={b.kind === "ol" ? b.start : undefined}>
          {b.items.map((item, i) => (
            <li key={i}>
              {inline(item.text)}
              {item.lists.map((list, j) => renderBlock(list, j, dialect))}
            </li>
          ))}
        </Tag>
      );
    }
    case "quote":
      return (
        <blockquote key={key} className="md__quote">
          {lines(b.lines, dialect)}
        </blockquote>
      );
    case "hr":
      return <hr key={key} className="md__hr" />;
    case "math":
      return <MathTex key={key} tex={b.tex} display />;
    case "table":
      return (
        <div key={key} className="md__table-wrap">
          <table className="md__table">
            <thead>
              <tr>
                {b.header.map((h, i) => (
                  <th key={i} style={b.align[i] ? { textAlign: b.align[i]! } : undefined}>
                    {inline(h)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {b.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((c, i) => (
                    <td key={i} style={b.align[i] ? { textAlign: b.align[i]! } : undefined}>
                      {inline(c)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    case "p":
      return (
        <p key={key} className="md__p">
          {lines(b.lines, dialect)}
        </p>
      );
  }
}

export const Markdown = memo(function Markdown({ text, className, dialect = "backend" }: MarkdownProps) {
  const blocks = useMemo(() => parseBlocks(text ?? ""), [text]);
  return <div className={classes("md", className)}>{blocks.map((b, i) => renderBlock(b, i, dialect))}</div>;
});

export const InlineMarkdown = memo(function InlineMarkdown({ text, className, dialect = "backend" }: MarkdownProps) {
  const pieces = useMemo(() => parseInline(text ?? "", dialect), [text, dialect]);
  return <span className={classes("md-inline", className)}>{renderInline(pieces)}</span>;
});
