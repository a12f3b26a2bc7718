// The desktop application's update check: the stand-in never has a newer release.
export function register(router) {
  router.add('GET', '/api/v1/update/:target/:arch/:version', () => ({ status: 204 }), { auth: false });
}
