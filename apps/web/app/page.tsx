'use client';

export default function StartPage() {
  return (
    <div className="flex min-h-screen items-center justify-center">
      <div className="page-spinner" role="status" aria-label="Loading" />
    </div>
  );
}
