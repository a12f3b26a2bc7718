'use client';

// Stands in for a page whose content is not built yet, so the route exists in the export.
export function PagePlaceholder({ title }: { title: string }) {
  return (
    <main className="flex h-full min-h-[50vh] items-center justify-center">
      <h1 className="text-lg text-text-secondary">{title}</h1>
    </main>
  );
}
