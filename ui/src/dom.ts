// A few helpers for building and patching the DOM by hand.

const SVG_NS = "http://www.w3.org/2000/svg";

type Attrs = Record<string, string | number | boolean | null | undefined>;
type Child = Node | string;

export function setAttrs(node: Element, attrs: Attrs): void {
  for (const [name, value] of Object.entries(attrs)) {
    if (value === null || value === undefined || value === false) node.removeAttribute(name);
    else node.setAttribute(name, value === true ? "" : String(value));
  }
}

export function h<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attrs: Attrs = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  setAttrs(node, attrs);
  node.append(...children);
  return node;
}

export function s(tag: string, attrs: Attrs = {}, ...children: Child[]): SVGElement {
  const node = document.createElementNS(SVG_NS, tag) as SVGElement;
  setAttrs(node, attrs);
  node.append(...children);
  return node;
}

/** Sets a text only when it changed, so unchanged nodes are left alone. */
export function text(node: Node, value: string): void {
  if (node.textContent !== value) node.textContent = value;
}

/**
 * Puts node into parent before `before` when present, removes it otherwise. A node
 * already in place is not moved, so focus and running transitions survive renders.
 */
export function place(node: ChildNode, present: boolean, parent: Node, before: Node | null): void {
  if (!present) node.remove();
  else if (node.parentNode !== parent) parent.insertBefore(node, before);
}
