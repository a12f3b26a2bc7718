import type { NextConfig } from 'next';

// Static export: the desktop shell embeds these files and serves them itself, so
// nothing may depend on a server at request time.
const nextConfig: NextConfig = {
  output: 'export',
  trailingSlash: true,
  images: { unoptimized: true },
  reactStrictMode: true,
  poweredByHeader: false,
};

export default nextConfig;
